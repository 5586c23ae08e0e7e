// A periodic check that must not pile up: while one pass waits for its
// answer (a CUPS that does not answer keeps it waiting for the tool's whole
// time limit), the next tick is skipped rather than queued behind it.
export function oneAtATime(task) {
  let running = null;
  return () => {
    if (running) return running;
    running = Promise.resolve()
      .then(task)
      .finally(() => {
        running = null;
      });
    return running;
  };
}
