// Which way a label goes onto the printer's roll. Label printers that feed
// their rolls narrow edge first list every size portrait, so a landscape
// label prints turned onto its roll; automatic turns it where the printer
// offers the size only that way. "As designed" and "Turned" hold one way
// for every label, for drivers whose sizes mislead.

export const FEED_DIRECTION_KEY = 'parcelo-feed-direction-v1';
export const DEFAULT_FEED_DIRECTION = 'auto';
export const FEED_DIRECTIONS = [DEFAULT_FEED_DIRECTION, 'designed', 'turned'];

// The stored choice; anything else, or storage that cannot be read, is the
// default.
export function readFeedDirection(storage) {
  try {
    const stored = storage.getItem(FEED_DIRECTION_KEY);
    return FEED_DIRECTIONS.includes(stored) ? stored : DEFAULT_FEED_DIRECTION;
  } catch {
    return DEFAULT_FEED_DIRECTION;
  }
}

// Throws when storage refuses; the choice then holds for this session only.
export function storeFeedDirection(storage, direction) {
  storage.setItem(FEED_DIRECTION_KEY, direction);
}
