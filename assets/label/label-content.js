// What a label says: the same lines on the mock-up, the raster and the PDF.

import { saleTimeText } from './sale-time.js';
import { buyerNumberText } from './buyer-number-label.js';

export const NO_SALE_BUYER = 'Waiting for sale';
export const NO_SALE_ITEM = 'Simulate a sale to begin';
export const NO_COMPANY = 'YOUR COMPANY';

// The product's web address, drawn at the foot of every label.
export const BRAND_FOOTER_TEXT = 'parcelo.app';

function text(value) {
  return value === undefined || value === null ? '' : String(value);
}

// The sale a label shows: the job being printed, else the sale chosen for the
// preview, else none: the sample label with its placeholder lines. Real
// buyers reach a label only when they are asked for by name, never by
// default, so a test label never carries a real order.
export function labelSale(queueJob, previewSale) {
  return queueJob ?? previewSale ?? null;
}

// The text lines, top to bottom, each with whether it is shown. The buyer
// number line shows only when `buyerNumber` is on and the sale has a number;
// without it the label is exactly the four-line label.
export function labelLines(design, sale, locale = undefined, { buyerNumber = false } = {}) {
  const company = text(design.company);
  const number = buyerNumberText(sale);
  return [
    { key: 'company', text: company === '' ? NO_COMPANY : company, shown: Boolean(design.showCompany) },
    { key: 'buyer', text: sale ? text(sale.buyer) : NO_SALE_BUYER, shown: true },
    { key: 'number', text: number, shown: buyerNumber && number !== '' },
    { key: 'item', text: sale ? text(sale.item) : NO_SALE_ITEM, shown: Boolean(design.showItem) },
    { key: 'time', text: saleTimeText(sale, locale), shown: true },
  ];
}
