// One line in each script that buyers and sellers write in, with emoji: the
// text of the "every script" label. Each line is short enough for a 4 × 6 in
// label to print it whole.
export const EVERY_SCRIPT = Object.freeze([
  ['Latin', 'Zoë Šimková'],
  ['Greek', 'Αλέξανδρος'],
  ['Cyrillic', 'Дмитрий'],
  ['Arabic', 'محمد علي'],
  ['Hebrew', 'שרה כהן'],
  ['Thai', 'สมชาย'],
  ['Devanagari', 'अर्जुन शर्मा'],
  ['Bengali', 'সৌমিত্র'],
  ['Tamil', 'கார்த்திக்'],
  ['Georgian', 'გიორგი'],
  ['Armenian', 'Արամ'],
  ['Ethiopic', 'አበበ'],
  ['Khmer', 'សុខា'],
  ['Chinese', '王小明'],
  ['Japanese', 'さくら'],
  ['Hangul', '김민준'],
  ['Emoji', '🪙🔥⭐'],
]);
