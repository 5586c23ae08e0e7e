// The "Customize your label" panel: the size, the design record's controls,
// the logo, Reset size and the design's storage.

import { pageState } from './page-state.js';
import { CUSTOM_SIZE, customSizeNotice, dimensions, sizeKeyOrDefault, sizesInOrder } from '../label/label-sizes.js';
import { defaultDesign, loadDesign, saveDesign, forgetDesign, LAST_SIZE_KEY } from '../label/design-record.js';
import { readBuyerNumberSetting, storeBuyerNumberSetting } from '../label/buyer-number-label.js';
import { readPrintResolution, storePrintResolution } from '../label/print-resolution.js';
import { readFeedDirection, storeFeedDirection } from '../label/feed-direction.js';
import { render } from './preview.js';
import { byId, option } from './dom.js';

export const LOGO_MAX_BYTES = 1024 * 1024;
const LOGO_TYPES = ['image/png', 'image/jpeg'];

// Whether the record holds an edit that is not stored yet (company text is
// stored when the field is left). Leaving a size stores only such edits: an
// untouched record written back would store the 2 × 1 branding it was loaded
// with as the size's own, and a reset 2 × 1 record as the defaults, so no size
// could fall back to its own branding after a reset.
let unsavedEdits = false;

// The size the page starts with: the stored last size, or 2 × 1.
export function storedLastSize() {
  try {
    return sizeKeyOrDefault(localStorage.getItem(LAST_SIZE_KEY));
  } catch {
    return sizeKeyOrDefault(null);
  }
}

export function loadCurrentDesign() {
  pageState.settings = loadDesign(localStorage, pageState.currentSize);
  unsavedEdits = false;
  byId('size').value = pageState.currentSize;
}

// "Buyer number on labels" is one setting for every size, stored apart from
// the design records.
export function loadBuyerNumberSetting() {
  pageState.buyerNumbersOnLabel = readBuyerNumberSetting(localStorage);
  byId('show-buyer-number').checked = pageState.buyerNumbersOnLabel;
}

function changeBuyerNumberSetting(event) {
  pageState.buyerNumbersOnLabel = event.target.checked;
  try {
    storeBuyerNumberSetting(localStorage, pageState.buyerNumbersOnLabel);
  } catch {
    // The choice still applies to this session.
  }
  render();
}

// "Printer resolution", like the buyer number, is one setting for every size.
export function loadPrintResolution() {
  pageState.printResolution = readPrintResolution(localStorage);
  byId('print-resolution').value = String(pageState.printResolution);
}

// "Feed direction" holds for every size and printer.
export function loadFeedDirection() {
  pageState.feedDirection = readFeedDirection(localStorage);
  byId('feed-direction').value = pageState.feedDirection;
}

function changeFeedDirection(event) {
  pageState.feedDirection = event.target.value;
  try {
    storeFeedDirection(localStorage, pageState.feedDirection);
  } catch {
    // The choice still applies to this session.
  }
}

function changePrintResolution(event) {
  pageState.printResolution = Number(event.target.value);
  try {
    storePrintResolution(localStorage, pageState.printResolution);
  } catch {
    // The choice still applies to this session.
  }
  render();
}

function selectedSizeText() {
  return byId('size').selectedOptions[0]?.text ?? '';
}

// Stores the design of the current size; a full storage keeps the design in
// use for this session and says so.
export function save() {
  const status = byId('save-status');
  try {
    saveDesign(localStorage, pageState.currentSize, pageState.settings);
    unsavedEdits = false;
    status.textContent = `Saved design for ${selectedSizeText()}`;
  } catch {
    status.textContent = 'Unable to save. Try a smaller logo.';
  }
}

// Says so when the custom size typed is not the one the label uses.
function showCustomSizeNotice() {
  const custom = pageState.currentSize === CUSTOM_SIZE;
  byId('custom-size-note').textContent = custom ? customSizeNotice(pageState.settings) : '';
}

// Copies the design into the controls.
export function sync() {
  const design = pageState.settings;
  design.showOrder = false;
  byId('layout').value = design.layout;
  byId('company').value = design.company === undefined || design.company === null ? '' : String(design.company);
  byId('show-company').checked = Boolean(design.showCompany);
  byId('show-item').checked = Boolean(design.showItem);
  // The custom size in use: a cleared field is stored as null and the label
  // falls back (and clamps), so the fields show what the label uses.
  const custom = dimensions(CUSTOM_SIZE, design);
  byId('width').value = String(custom.width);
  byId('height').value = String(custom.height);
  byId('custom-controls').hidden = pageState.currentSize !== CUSTOM_SIZE;
  showCustomSizeNotice();
  byId('logo').value = '';
  byId('save-status').textContent = '';
}

function changeSize() {
  if (unsavedEdits) save();
  pageState.currentSize = sizeKeyOrDefault(byId('size').value);
  try {
    localStorage.setItem(LAST_SIZE_KEY, pageState.currentSize);
  } catch {
    // The size still applies to this session.
  }
  loadCurrentDesign();
  sync();
  render();
}

function readAsDataUrl(file) {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(reader.result);
    reader.onerror = () => reject(reader.error);
    reader.readAsDataURL(file);
  });
}

async function chooseLogo() {
  const input = byId('logo');
  const file = input.files?.[0];
  if (!file) return;
  if (!LOGO_TYPES.includes(file.type) || file.size > LOGO_MAX_BYTES) {
    alert('Use a PNG or JPG under 1 MB.');
    input.value = '';
    return;
  }
  const size = pageState.currentSize;
  let dataUrl;
  try {
    dataUrl = await readAsDataUrl(file);
  } catch (error) {
    console.error('Could not read the logo file:', error);
    return;
  }
  // The operator may have switched sizes while the file was read.
  if (size !== pageState.currentSize) return;
  pageState.settings.logo = dataUrl;
  render();
  save();
}

function removeLogo() {
  pageState.settings.logo = '';
  byId('logo').value = '';
  render();
  save();
}

function resetSize() {
  if (!confirm('Reset this size?')) return;
  pageState.settings = defaultDesign();
  try {
    forgetDesign(localStorage, pageState.currentSize);
  } catch {
    // Nothing stored to remove.
  }
  unsavedEdits = false;
  sync();
  render();
}

// `ownKeys`: the sizes the chosen printer offers as its own, offered first.
export function fillSizeSelect(ownKeys = []) {
  const select = byId('size');
  const chosen = select.value;
  select.replaceChildren(...sizesInOrder(ownKeys).map(({ key, text }) => option(key, text)));
  if (chosen) select.value = chosen;
}

export function bindSettingsControls() {
  fillSizeSelect();
  const design = () => pageState.settings;
  byId('size').addEventListener('change', changeSize);
  byId('layout').addEventListener('change', (event) => {
    design().layout = event.target.value;
    render();
    save();
  });
  byId('company').addEventListener('input', (event) => {
    design().company = event.target.value;
    unsavedEdits = true;
    render();
  });
  byId('company').addEventListener('change', save);
  for (const [id, field] of [
    ['show-company', 'showCompany'],
    ['show-item', 'showItem'],
  ]) {
    byId(id).addEventListener('change', (event) => {
      design()[field] = event.target.checked;
      render();
      save();
    });
  }
  for (const field of ['width', 'height']) {
    byId(field).addEventListener('input', (event) => {
      design()[field] = event.target.valueAsNumber;
      showCustomSizeNotice();
      render();
      save();
    });
    byId(field).addEventListener('change', save);
  }
  byId('show-buyer-number').addEventListener('change', changeBuyerNumberSetting);
  byId('print-resolution').addEventListener('change', changePrintResolution);
  byId('feed-direction').addEventListener('change', changeFeedDirection);
  byId('logo').addEventListener('change', chooseLogo);
  byId('remove-logo').addEventListener('click', removeLogo);
  byId('reset').addEventListener('click', resetSize);
}
