// The first-run checklist ("Getting Started"), shown at every start until the
// operator presses "Finish setup"; the "Setup & Connections" toggle overrides
// that for the current page only.

export const ONBOARDING_PREFIX = 'parcelo-onboarding-v1';
export const TEST_PRINT_KEY = `${ONBOARDING_PREFIX}:test-print:unsigned`;
export const FINISHED_KEY = `${ONBOARDING_PREFIX}:finished:unsigned`;

function read(storage, key) {
  try {
    return storage.getItem(key);
  } catch {
    return null; // an unreadable step counts as not done
  }
}

function write(storage, key, value) {
  try {
    storage.setItem(key, value);
  } catch {
    // The step is done for this page; only the memory of it is lost.
  }
}

export function createSetupChecklist(storage) {
  let override = null; // null, 'shown' or 'hidden'

  // What the checklist shows: { finishEnabled, panelShown }. Finish setup
  // needs a ready printer and a submitted test print.
  function view(printerReady) {
    const panelShown = override === null ? read(storage, FINISHED_KEY) !== 'complete' : override === 'shown';
    return {
      finishEnabled: Boolean(printerReady) && read(storage, TEST_PRINT_KEY) === 'submitted',
      panelShown,
    };
  }

  return {
    view,
    toggle(printerReady) {
      override = view(printerReady).panelShown ? 'hidden' : 'shown';
      return view(printerReady);
    },
    finish(printerReady) {
      if (!view(printerReady).finishEnabled) return view(printerReady);
      write(storage, FINISHED_KEY, 'complete');
      override = 'hidden';
      return view(printerReady);
    },
    testPrintSubmitted(printerReady) {
      write(storage, TEST_PRINT_KEY, 'submitted');
      return view(printerReady);
    },
  };
}
