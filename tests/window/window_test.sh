#!/usr/bin/env bash
# The real window under a virtual X server: found by its title at 800 x 600,
# showing the page, a second copy handing over to it, and SIGTERM ending it
# with status 0 after stopping the monitor.
# Usage: window_test.sh <parcelo> <parcelo-whatnot-monitor>  (under xvfb-run)
set -euo pipefail

parcelo=$1
monitor=$2
root=$(mktemp -d)
pid=
cleanup() {
  if [[ -n $pid ]] && kill -0 "$pid" 2>/dev/null; then
    # An orderly stop also stops the monitor; a killed parcelo would leave it running.
    kill -TERM "$pid"
    for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$pid" 2>/dev/null && kill -KILL "$pid"
  fi
  for proc in /proc/[0-9]*; do
    if [[ $(readlink "$proc/exe" 2>/dev/null) == "$root/bin/parcelo-whatnot-monitor"* ]]; then
      kill -KILL "${proc#/proc/}" 2>/dev/null || true
    fi
  done
  # The web view's helper processes may still be finishing their caches.
  for _ in 1 2 3 4 5; do rm -rf "$root" 2>/dev/null && break; sleep 0.5; done
  true
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  echo "--- standard output" >&2; cat "$root/out" >&2 || true
  echo "--- standard error" >&2; cat "$root/err" >&2 || true
  exit 1
}

mkdir -p "$root/bin" "$root/home" "$root/tmp"
cp "$parcelo" "$monitor" "$root/bin/"
export HOME=$root/home XDG_DATA_HOME=$root/data XDG_CONFIG_HOME=$root/config
export XDG_CACHE_HOME=$root/cache TMPDIR=$root/tmp
# The monitor checks a loopback port that nobody listens on.
export PARCELO_WHATNOT_ENDPOINT=127.0.0.1:1

"$root/bin/parcelo" >"$root/out" 2>"$root/err" &
pid=$!

window=
for _ in $(seq 1 300); do
  window=$(xdotool search --onlyvisible --name '^Parcelo$' 2>/dev/null | head -n 1 || true)
  [[ -n $window ]] && break
  kill -0 "$pid" 2>/dev/null || fail "parcelo ended before its window appeared"
  sleep 0.1
done
[[ -n $window ]] || fail "no visible window titled Parcelo"

eval "$(xdotool getwindowgeometry --shell "$window")"
[[ $WIDTH == 800 && $HEIGHT == 600 ]] || fail "window is ${WIDTH}x${HEIGHT}, not 800x600"

# The page has painted once the window holds more than a handful of colours.
colours=0
for _ in $(seq 1 300); do
  import -window "$window" "$root/window.png"
  colours=$(convert "$root/window.png" -format '%k' info:)
  ((colours > 16)) && break
  sleep 0.1
done
((colours > 16)) || fail "the window stayed blank ($colours colours)"

# The page in the window talks to the native side: its first start leaves a
# queue file of the four seed records at revision 1.
queue_file=$XDG_DATA_HOME/com.tolvane.desktop/print-queue-v1.json
for _ in $(seq 1 300); do
  [[ -s $queue_file ]] && break
  sleep 0.1
done
[[ -s $queue_file ]] || fail "the page saved no queue"
node --input-type=module -e '
  import { readFileSync } from "node:fs";
  const queue = JSON.parse(readFileSync(process.argv[1], "utf8"));
  const statuses = queue.jobs.map((job) => job.status).sort().join(",");
  const printed = queue.jobs.filter((job) => job.printer === "Rollo_X1040" && job.cupsStatus === "completed");
  const copies = queue.jobs.filter((job) => job.reprint && job.item === "TEST ONLY - Do Not Ship");
  if (queue.revision !== 1 || queue.jobs.length !== 4 || statuses !== "pending,pending,submitted,submitted" ||
      printed.length !== 2 || copies.length !== 1) {
    console.error(JSON.stringify(queue));
    process.exit(1);
  }
' "$queue_file" || fail "the first queue is not the four seed records at revision 1"

# A second copy hands over to this one and ends at once.
second_status=0
"$root/bin/parcelo" >/dev/null 2>&1 || second_status=$?
[[ $second_status == 0 ]] || fail "the second copy ended with status $second_status"
kill -0 "$pid" 2>/dev/null || fail "the first copy ended when the second started"

kill -TERM "$pid"
status=0
wait "$pid" || status=$?
pid=
[[ $status == 0 ]] || fail "parcelo ended with status $status after SIGTERM"
grep -q '^Parcelo received signal 15; shutting down$' "$root/err" || fail "no signal message"
grep -q '^Whatnot monitor stopped$' "$root/out" || fail "the monitor was not stopped"
[[ -d $XDG_DATA_HOME/com.tolvane.desktop/webview ]] || fail "no page storage under the application data directory"
echo "window test passed"
