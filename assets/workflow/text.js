// Small text helpers shared by the queue, intake and printing logic.

// The first `count` characters of a text, counted in code points so that a
// cut never splits a surrogate pair: a lone surrogate would make the queue
// unsavable, since the native store refuses JSON that encodes one.
export function firstCharacters(value, count) {
  const text = value === undefined || value === null ? '' : String(value);
  if (text.length <= count) return text;
  return Array.from(text).slice(0, count).join('');
}

// The operator-visible text of a failure: native commands reject with their
// failure text itself, page code throws Error objects.
export function errorMessage(error) {
  if (typeof error === 'string') return error;
  if (error && typeof error.message === 'string') return error.message;
  return String(error);
}
