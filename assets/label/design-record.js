// The label design record: one per label size, kept in local storage. The
// 2 × 1 record is the source of the branding (company, logo, whether the
// company line is shown) for every size.

import { DEFAULT_SIZE } from './label-sizes.js';

export const DESIGN_KEY_PREFIX = 'tvn-design-v1-';
export const LAST_SIZE_KEY = 'parcelo-last-size';
export const LAYOUTS = ['split', 'compact', 'stacked'];

export function defaultDesign() {
  return {
    company: 'TOLVANE',
    logo: '',
    showCompany: true,
    showItem: true,
    showOrder: false,
    fontScale: 1,
    layout: 'split',
    width: 2.5,
    height: 1.5,
  };
}

export function designKey(sizeKey) {
  return DESIGN_KEY_PREFIX + sizeKey;
}

function hasField(record, field) {
  return Object.prototype.hasOwnProperty.call(record, field);
}

function isNonEmpty(text) {
  return typeof text === 'string' && text !== '';
}

// Parses a stored record; absent gives an empty record. Throws on text that
// is not JSON, which the caller turns into the defaults.
function parseStored(text) {
  if (text === null || text === undefined) return {};
  const value = JSON.parse(text);
  return value !== null && typeof value === 'object' && !Array.isArray(value) ? value : {};
}

// The design record for `sizeKey`, with the 2 × 1 record's branding taking
// precedence. `storage` is anything with getItem (localStorage in the page).
export function loadDesign(storage, sizeKey) {
  let own;
  let branding;
  try {
    own = parseStored(storage.getItem(designKey(sizeKey)));
    branding = parseStored(storage.getItem(designKey(DEFAULT_SIZE)));
  } catch {
    return defaultDesign();
  }
  // Own fields over the defaults; then the branding fields from the 2 × 1 record.
  const design = { ...defaultDesign(), ...own };
  // An empty company in the 2 × 1 record is a choice ("YOUR COMPANY" on every size).
  if (hasField(branding, 'company')) design.company = branding.company;
  if (isNonEmpty(branding.logo)) design.logo = branding.logo;
  else if (isNonEmpty(own.logo)) design.logo = own.logo;
  else design.logo = '';
  if (hasField(branding, 'showCompany')) design.showCompany = branding.showCompany;
  design.layout = isNonEmpty(own.layout) ? own.layout : 'split';
  design.showOrder = false;
  return design;
}

// Writes the record of `sizeKey`. Throws when storage refuses (quota).
export function saveDesign(storage, sizeKey, design) {
  storage.setItem(designKey(sizeKey), JSON.stringify(design));
}

export function forgetDesign(storage, sizeKey) {
  storage.removeItem(designKey(sizeKey));
}

// A stored font scale is honoured; zero or anything that is not a usable
// number counts as 1 so that a damaged value cannot make the text vanish.
export function fontScaleFactor(design) {
  const factor = Number(design?.fontScale);
  return Number.isFinite(factor) && factor > 0 ? factor : 1;
}
