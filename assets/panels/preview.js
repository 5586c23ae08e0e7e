// The label preview: the HTML mock-up fitted to the label's size, the request
// for the exact raster that replaces it, and Print Preview.

import { pageState, currentDimensions } from './page-state.js';
import { LAYOUTS } from '../label/design-record.js';
import { labelLines, labelSale, BRAND_FOOTER_TEXT } from '../label/label-content.js';
import {
  previewScale,
  paperPadding,
  previewFontSize,
  shrinkForWidth,
  shrinkForHeight,
} from '../label/preview-geometry.js';
import { generatePdf } from './label-renderer.js';
import { dropRasterPreview } from './raster-preview.js';
import { unprintableLabelText } from './glyph-check.js';
import { byId } from './dom.js';

const LINE_ELEMENTS = {
  company: 'company-preview',
  buyer: 'buyer-preview',
  number: 'number-preview',
  item: 'item-preview',
  time: 'time-preview',
};

// Layout class of the mock-up. A value this version does not know is drawn
// as compact, as the raster draws it.
function mockupLayout(layout) {
  if (!layout) return 'split';
  return LAYOUTS.includes(layout) ? layout : 'compact';
}

function arrangePaper(layout) {
  const paper = byId('paper');
  const text = byId('label-text');
  const logo = byId('logo-preview');
  paper.className = `paper layout-${layout}`;
  // Stacked puts the logo above the text; the others put it after.
  if (layout === 'stacked') paper.insertBefore(logo, text);
  else paper.insertBefore(text, logo);
}

let measureContext = null;

function textWidth(element) {
  if (!measureContext) measureContext = document.createElement('canvas').getContext('2d');
  const style = getComputedStyle(element);
  measureContext.font = `${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
  return measureContext.measureText(element.textContent).width;
}

// Height the visible lines take together, gaps included.
function linesHeight(lines) {
  const top = lines[0].getBoundingClientRect().top;
  const bottom = lines[lines.length - 1].getBoundingClientRect().bottom;
  return bottom - top;
}

const SPLIT_LINE_STYLE = { whiteSpace: 'nowrap', overflow: 'visible', overflowWrap: 'normal', wordBreak: 'normal' };

// Shrinks the mock-up's lines until each fits the width on its own and all
// fit the height together, leaving room for the brand footer.
export function fitPreview() {
  const paper = byId('paper');
  const block = byId('label-text');
  const lines = [...block.children].filter((line) => !line.hidden);
  if (lines.length === 0) return;

  const padding = parseFloat(getComputedStyle(paper).paddingTop) || 0;
  const widthLimit = Math.max(1, block.clientWidth);
  const heightLimit = Math.max(1, paper.clientHeight - 2 * padding - 15);

  const split = paper.classList.contains('layout-split');
  block.style.width = '';
  for (const line of lines) {
    for (const [property, value] of Object.entries(SPLIT_LINE_STYLE)) line.style[property] = split ? value : '';
  }

  for (const line of lines) {
    for (let step = 0; step < 80 && textWidth(line) > widthLimit - 4; step++) {
      const next = shrinkForWidth(parseFloat(line.style.fontSize));
      if (next === null) break;
      line.style.fontSize = `${next}px`;
    }
  }

  for (let step = 0; step < 60 && linesHeight(lines) > heightLimit - 4; step++) {
    let changed = false;
    for (const line of lines) {
      const size = parseFloat(line.style.fontSize);
      const next = shrinkForHeight(size);
      if (next !== size) {
        line.style.fontSize = `${next}px`;
        changed = true;
      }
    }
    block.style.gap = '2px';
    if (!changed) break;
  }
}

function showLogo(dataUrl) {
  const logo = byId('logo-preview');
  if (!dataUrl) {
    logo.hidden = true;
    logo.removeAttribute('src');
    return;
  }
  logo.hidden = false;
  if (logo.getAttribute('src') !== dataUrl) logo.src = dataUrl;
}

// Redraws the mock-up from the design and the sale, and asks for the raster.
export function render() {
  const design = pageState.settings;
  const dims = currentDimensions();
  const area = byId('preview-area');
  const scale = previewScale(dims.width, dims.height, area.clientWidth);

  arrangePaper(mockupLayout(design.layout));

  const paper = byId('paper');
  paper.style.width = `${dims.width * scale}px`;
  paper.style.height = `${dims.height * scale}px`;
  paper.style.padding = `${paperPadding(scale)}px`;

  const block = byId('label-text');
  block.style.gap = '';
  const sale = labelSale(null, pageState.historicalPreview);
  const lines = labelLines(design, sale, undefined, { buyerNumber: pageState.buyerNumbersOnLabel });
  for (const line of lines) {
    const element = byId(LINE_ELEMENTS[line.key]);
    element.style.fontSize = `${previewFontSize(line.key, scale, dims, design)}px`;
    element.textContent = line.text;
    element.hidden = !line.shown;
  }
  showGlyphWarning(lines.filter((line) => line.shown));
  const order = byId('order-preview');
  order.style.fontSize = `${previewFontSize('order', scale, dims, design)}px`;
  order.textContent = '';
  order.hidden = true;
  paper.querySelector('.parcelo-brand').textContent = BRAND_FOOTER_TEXT;
  byId('preview-sample').hidden = !pageState.historicalPreview;
  showLogo(design.logo);

  fitPreview();

  byId('page-style').textContent = `@page{size:${dims.width}in ${dims.height}in;margin:0}`;
  document.documentElement.style.setProperty('--label-width-in', `${dims.width}in`);
  document.documentElement.style.setProperty('--label-height-in', `${dims.height}in`);

  const sequence = ++pageState.previewSequence;
  setTimeout(() => {
    generatePdf(true, sequence).catch((error) => {
      console.error('Label preview failed:', error);
      dropRasterPreview();
    });
  }, 0);
}

// Says which text of the label cannot print, before it prints.
function showGlyphWarning(lines) {
  const warning = unprintableLabelText(lines, render);
  const line = byId('preview-glyph-warning');
  line.textContent = warning;
  line.hidden = warning === '';
}

let printing = false;

// Opens the print dialog for the page; presses while it is open do nothing.
async function printPreview() {
  if (printing) return;
  printing = true;
  const button = byId('print');
  button.disabled = true;
  try {
    // Let the disabled state paint before the dialog takes over.
    await new Promise((resolve) => setTimeout(resolve, 0));
    window.print();
  } finally {
    printing = false;
    button.disabled = false;
  }
}

export function bindPreview() {
  const logo = byId('logo-preview');
  logo.addEventListener('load', fitPreview);
  // An image that cannot be decoded is left out, as on the printed label.
  logo.addEventListener('error', () => {
    if (logo.getAttribute('src')) logo.hidden = true;
  });
  byId('print').addEventListener('click', printPreview);
  byId('preview-sample').addEventListener('click', () => {
    pageState.historicalPreview = null;
    render();
  });
  window.addEventListener('resize', render);
}
