// Whether a value can go into the queue file at all. The native store reads
// the page's list as strict JSON, and strict JSON has no way to carry a lone
// UTF-16 surrogate: one such character anywhere makes the store refuse the
// whole list, and the queue fails until Parcelo is reopened. Every road that
// adds jobs from outside input checks this before it saves.

// With the u flag a surrogate pair is one code point: only a lone one matches.
const LONE_SURROGATE = /[\uD800-\uDFFF]/u;

export function isStorableValue(value) {
  if (typeof value === 'string') return !LONE_SURROGATE.test(value);
  if (value === null || typeof value !== 'object') return true;
  return Object.entries(value).every(([name, member]) => isStorableValue(name) && isStorableValue(member));
}

export const UNSTORABLE_TEXT = 'a broken character (an unpaired surrogate) that cannot be saved';
