// Buyer labels on a printer and a size of their own, for example a 4 × 6 in
// printer for boxes beside a 2 × 1 in printer for items. By default they go
// to the item labels' printer at their size. Each job keeps the printer it
// went to, so CUPS follows it there.

import { isBuyerLabel } from '../workflow/print-mode.js';
import { LABEL_SIZES, dimensions } from '../label/label-sizes.js';
import { loadDesign } from '../label/design-record.js';
import { byId, option } from './dom.js';

export const BUYER_PRINTER_KEY = 'parcelo-buyer-label-printer-v1';
export const BUYER_SIZE_KEY = 'parcelo-buyer-label-size-v1';

const FIXED_SIZES = LABEL_SIZES.filter((size) => size.width !== null);

function stored(key) {
  try {
    return localStorage.getItem(key) ?? '';
  } catch {
    return '';
  }
}

function store(key, value) {
  try {
    localStorage.setItem(key, value);
  } catch {
    // The choice still applies to this session.
  }
}

function itemPrinterNames() {
  return [...byId('printer-select').options].map((each) => each.value).filter(Boolean);
}

// Fills the choice with the printers the printer list shows; a stored
// printer that is not installed now stays shown, and is not ready.
export function showBuyerPrinterChoice() {
  const select = byId('buyer-label-printer');
  const chosen = select.dataset.chosen ?? stored(BUYER_PRINTER_KEY);
  const names = itemPrinterNames();
  if (chosen !== '' && !names.includes(chosen)) names.push(chosen);
  select.replaceChildren(option('', 'Same printer as item labels'), ...names.map((name) => option(name, name)));
  select.value = chosen;
}

export function bindBuyerLabelPrinter() {
  const printer = byId('buyer-label-printer');
  showBuyerPrinterChoice();
  printer.addEventListener('change', () => {
    printer.dataset.chosen = printer.value;
    store(BUYER_PRINTER_KEY, printer.value);
  });
  const size = byId('buyer-label-size');
  size.replaceChildren(
    option('', 'Same size as item labels'),
    ...FIXED_SIZES.map((each) => option(each.key, each.text)),
  );
  const storedSize = stored(BUYER_SIZE_KEY);
  size.value = FIXED_SIZES.some((each) => each.key === storedSize) ? storedSize : '';
  size.addEventListener('change', () => store(BUYER_SIZE_KEY, size.value));
}

// The buyer labels' own printer, or null when they share the item labels'.
export function buyerLabelPrinterName() {
  return byId('buyer-label-printer').value || null;
}

// The printer of `job`: `itemPrinter()` unless it is a buyer label with a
// printer of its own, which is ready while the printer list shows it.
export function printerFor(job, itemPrinter) {
  const own = isBuyerLabel(job) ? buyerLabelPrinterName() : null;
  const shared = itemPrinter();
  if (!own) return shared;
  return {
    ready: !byId('printer-select').disabled && itemPrinterNames().includes(own),
    name: own,
    listing: shared.listing,
  };
}

// The label of `job`: `itemLabel()` unless it is a buyer label with a size
// of its own, which prints with that size's design.
export function labelFor(job, itemLabel) {
  const label = itemLabel();
  const sizeKey = isBuyerLabel(job) ? byId('buyer-label-size').value : '';
  if (!sizeKey) return label;
  const design = loadDesign(localStorage, sizeKey);
  return { ...label, design, dims: dimensions(sizeKey, design) };
}
