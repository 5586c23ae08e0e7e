// The Print Queue panel's status line, the page's main message line for the
// queue, intake and printing. Messages that need the operator's attention
// are coloured by what they begin with, so that every caller stays a plain
// text writer.

const ERROR_STARTS = [
  'QUEUE SAVE FAILED',
  'Print outcome uncertain',
  'Print not submitted',
  'Print outcome needs manual review',
  'Import failed',
  'Import not saved',
  'Native queue not ready',
];
const WARNING_STARTS = [
  'QUEUE FULL',
  'REAL ORDER INBOX WAITING',
  'Real order delivery waiting',
  'Delivery pending',
  'Queue full',
  'Queue is full',
  'Queue is not ready',
  'Printer is busy',
  'Printer busy',
  'Select an installed printer',
  'This job may already have printed',
];

// A message of several lines takes the strongest tone of any of them.
function toneOf(text) {
  const lines = text.split('\n');
  const startsAny = (starts) => lines.some((line) => starts.some((start) => line.startsWith(start)));
  if (startsAny(ERROR_STARTS)) return 'error';
  if (text.includes('Auto Print paused') || text.includes('auto-print paused')) return 'error';
  if (startsAny(WARNING_STARTS)) return 'warn';
  return '';
}

function line() {
  return document.getElementById('queue-status');
}

function show(text) {
  const element = line();
  element.textContent = text;
  element.classList.remove('error', 'warn');
  const tone = toneOf(text);
  if (tone) element.classList.add(tone);
}

export function setQueueStatus(text) {
  show(String(text));
}

export function appendQueueStatus(text) {
  show(line().textContent + String(text));
}
