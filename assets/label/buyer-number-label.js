// The buyer number line of a label ("#12 · 3rd item"): the buyer's number in
// the show and which of their items this is, so that a packer can drop every
// bag of buyer 12 into bin 12. Shown only when the seller turns it on.

export const BUYER_NUMBER_SETTING_KEY = 'parcelo-buyer-number-on-labels-v1';

// What the preview shows while there is no sale yet.
export const SAMPLE_BUYER_NUMBER_TEXT = '#1 · 1st item';

// Off unless the seller turned it on; storage that cannot be read counts as off.
export function readBuyerNumberSetting(storage) {
  try {
    return storage.getItem(BUYER_NUMBER_SETTING_KEY) === 'true';
  } catch {
    return false;
  }
}

// Throws when storage refuses; the setting then holds for this session only.
export function storeBuyerNumberSetting(storage, on) {
  storage.setItem(BUYER_NUMBER_SETTING_KEY, on ? 'true' : 'false');
}

function isCount(value) {
  return Number.isSafeInteger(value) && value > 0;
}

// English ordinals: 1st, 2nd, 3rd, 4th, … 11th, 12th, 13th, … 21st, 22nd.
export function ordinal(count) {
  const lastTwo = count % 100;
  if (lastTwo >= 11 && lastTwo <= 13) return `${count}th`;
  const suffix = { 1: 'st', 2: 'nd', 3: 'rd' }[count % 10] ?? 'th';
  return `${count}${suffix}`;
}

// The line for a sale: empty for a job that was never numbered (taken in
// before numbering existed, or a previewed historical order).
export function buyerNumberText(sale) {
  if (!sale) return SAMPLE_BUYER_NUMBER_TEXT;
  if (!isCount(sale.buyerNumber)) return '';
  const number = `#${sale.buyerNumber}`;
  return isCount(sale.buyerItem) ? `${number} · ${ordinal(sale.buyerItem)} item` : number;
}
