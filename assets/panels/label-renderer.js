// The one renderer of labels: the raster preview, the PDF sent to the printer
// and the exported PDF all come from generatePdf.

import { pageState, currentDimensions } from './page-state.js';
import { labelLines, labelSale } from '../label/label-content.js';
import { rasterLayout, lineFont, roundHalfUp, DPI, RASTER, SYMBOL_FACE } from '../label/raster-layout.js';
import { isBlack } from '../label/print-resolution.js';
import { turnMatrix } from '../label/label-placement.js';
import { visibleBounds, fitCroppedLogo } from '../label/logo-crop.js';
import { assembleLabelPdf, jpegFromDataUrl } from '../label/label-pdf.js';
import { buyerLabelLayout } from '../label/buyer-label-layout.js';
import { PACKING_SLIP_KIND, packingSlipLayout } from '../label/packing-slip-layout.js';
import { isBuyerLabel, previewBuyerLabel, printsBuyerLabels } from '../workflow/print-mode.js';
import { exportFileName } from '../label/export-name.js';
import { showBuyerLabelPreview, showRasterPreview } from './raster-preview.js';
import { nativeBridge } from './native.js';

// Decoding a logo, reading back its pixels and finding its visible box are
// the slow parts of a render, and the logo rarely changes. A decoded image
// never changes either, so its visible box is found once, when the logo is
// decoded, and kept with it for every later render.
let decodedLogo = { source: null, logo: null };

function visibleBox(image) {
  const scratch = document.createElement('canvas');
  scratch.width = image.naturalWidth;
  scratch.height = image.naturalHeight;
  const context = scratch.getContext('2d', { willReadFrequently: true });
  context.drawImage(image, 0, 0);
  const pixels = context.getImageData(0, 0, scratch.width, scratch.height).data;
  return visibleBounds(pixels, scratch.width, scratch.height);
}

async function decodeLogo(dataUrl) {
  if (!dataUrl) return null;
  if (decodedLogo.source === dataUrl) return decodedLogo.logo;
  let logo = null;
  try {
    const image = new Image();
    image.src = dataUrl;
    await image.decode();
    if (image.naturalWidth > 0 && image.naturalHeight > 0) logo = { image, bounds: visibleBox(image) };
  } catch {
    // A logo that cannot be decoded is left out; the text keeps the width.
  }
  decodedLogo = { source: dataUrl, logo };
  return logo;
}

// The symbol face is a local font that must be loaded before a canvas draws
// with it; once is enough. Without the font installed the label still
// renders, its emoji from whatever the system falls back to.
let symbolFaceLoaded = null;

export function loadLabelFonts() {
  if (!symbolFaceLoaded) {
    symbolFaceLoaded = (async () => {
      try {
        const face = new FontFace(SYMBOL_FACE.family, SYMBOL_FACE.source, { unicodeRange: SYMBOL_FACE.unicodeRange });
        document.fonts.add(await face.load());
      } catch (error) {
        console.warn('Label symbol font unavailable:', error);
      }
    })();
  }
  return symbolFaceLoaded;
}

// Draws the logo cropped to its visible pixels, fitted and centred in `box`.
// A logo without a visible pixel draws nothing but keeps its box.
function drawLogo(context, { image, bounds }, box) {
  if (!bounds) return;
  const place = fitCroppedLogo(bounds, box);
  context.drawImage(image, place.sx, place.sy, place.sw, place.sh, place.dx, place.dy, place.dw, place.dh);
}

// Text widths by font and text. Measuring sets the context's font, which is
// parsed again each time; a label's company, footer and, between previews,
// every line repeat from one render to the next. The fonts are the system's
// own, so a width once measured stays right.
const MEASURED_WIDTHS_KEPT = 256;
const measuredWidths = new Map();

// One canvas serves every render: drawing and encoding run without a pause
// in between, so two renders never use it at the same time.
let labelCanvas = null;

// Every pixel to pure black or white, for a label drawn on a printer's dots.
function toBlackAndWhite(context, width, height) {
  const image = context.getImageData(0, 0, width, height);
  const pixels = image.data;
  for (let i = 0; i < pixels.length; i += 4) {
    const luminance = 0.299 * pixels[i] + 0.587 * pixels[i + 1] + 0.114 * pixels[i + 2];
    const value = isBlack(luminance) ? 0 : 255;
    pixels[i] = pixels[i + 1] = pixels[i + 2] = value;
  }
  context.putImageData(image, 0, 0);
}

// Draws the label of `sale` (null: the sample) on the shared canvas, at
// `label`'s size, design, buyer number setting and resolution (by default
// the page's current ones). Synchronous, like the encoding that follows it,
// so that no other render can draw in between. The layout is always worked
// out at 300 dots per inch; another resolution scales the drawing onto its
// own dots, where the text is laid out by the font's own rendering for them.
function drawLabel(sale, logo, label) {
  const dims = label?.dims ?? currentDimensions();
  const design = label?.design ?? pageState.settings;
  const buyerNumber = label?.buyerNumber ?? pageState.buyerNumbersOnLabel;
  const dotsPerInch = label?.dotsPerInch ?? pageState.printResolution;
  const scale = dotsPerInch / DPI;

  if (!labelCanvas) labelCanvas = document.createElement('canvas');
  const canvas = labelCanvas;
  // A label is opaque; an opaque canvas skips the alpha channel when it is
  // drawn and encoded, which makes a render markedly quicker.
  const context = canvas.getContext('2d', { alpha: false });
  // Setting a font parses it; the same font is set only once in a row.
  let currentFont = null;
  const useFont = (font) => {
    if (font !== currentFont) context.font = currentFont = font;
  };
  const measure = (text, font) => {
    const key = `${font}\n${text}`;
    let width = measuredWidths.get(key);
    if (width === undefined) {
      useFont(font);
      width = context.measureText(text).width;
      if (measuredWidths.size >= MEASURED_WIDTHS_KEPT) measuredWidths.clear();
      measuredWidths.set(key, width);
    }
    return width;
  };
  // On a printer's medium (label-placement.js) the page is the medium, and
  // the label is laid out in its printable area, turned where it prints so.
  const placement = label?.placement ?? null;
  const pageDims = placement ? placement.page : dims;
  const layoutDims = placement ? { width: placement.area.width, height: placement.area.height } : dims;
  const hasLogo = Boolean(logo);
  let layout;
  if (isBuyerLabel(sale)) layout = buyerLabelLayout({ dims: layoutDims, design, sale, hasLogo, measure });
  else if (sale?.kind === PACKING_SLIP_KIND) layout = packingSlipLayout({ dims: layoutDims, sale, measure });
  else
    layout = rasterLayout({
      dims: layoutDims,
      design,
      lines: labelLines(design, sale, undefined, { buyerNumber }),
      hasLogo,
      measure,
    });
  const width = !placement && dotsPerInch === DPI ? layout.width : roundHalfUp(pageDims.width * dotsPerInch);
  const height = !placement && dotsPerInch === DPI ? layout.height : roundHalfUp(pageDims.height * dotsPerInch);
  if (canvas.width !== width || canvas.height !== height) {
    // Resizing clears the canvas and its drawing state.
    canvas.width = width;
    canvas.height = height;
    currentFont = null;
  }
  if (placement) {
    context.setTransform(1, 0, 0, 1, 0, 0);
    context.fillStyle = '#fff';
    context.fillRect(0, 0, width, height);
    const frame = { width: placement.frame.width * dotsPerInch, height: placement.frame.height * dotsPerInch };
    const [a, b, c, d, e, f] = turnMatrix(placement.turn, frame.width, frame.height);
    context.setTransform(a, b, c, d, e, f);
    context.transform(scale, 0, 0, scale, placement.area.x * dotsPerInch, placement.area.y * dotsPerInch);
  } else {
    context.setTransform(scale, 0, 0, scale, 0, 0);
  }

  context.fillStyle = '#fff';
  context.fillRect(0, 0, layout.width, layout.height);
  context.fillStyle = '#000';
  if (logo && layout.logoBox) drawLogo(context, logo, layout.logoBox);

  for (const line of layout.lines) {
    context.textAlign = line.align ?? layout.textAlign;
    context.textBaseline = line.baseline ?? 'top';
    useFont(lineFont(line.weight, line.size));
    context.fillText(line.text, line.x ?? layout.textX, line.top);
  }

  context.fillStyle = '#111';
  context.textAlign = 'center';
  context.textBaseline = 'alphabetic';
  useFont(layout.footer.font);
  context.fillText(layout.footer.text, layout.footer.x, layout.footer.baseline);
  if (dotsPerInch !== DPI) toBlackAndWhite(context, width, height);
  return { canvas, dims: pageDims, searchableText: layout.searchableText ?? null };
}

// The JPEG's bytes. A data URL is encoded synchronously (a blob would leave
// the shared canvas open to another render meanwhile) and is quicker. Throws
// when the canvas did not produce a JPEG: the print then fails before
// anything is submitted.
function encodeJpeg(canvas) {
  return jpegFromDataUrl(canvas.toDataURL('image/jpeg', RASTER.jpegQuality));
}

// Native commands take bytes as a JSON array of numbers.
function byteArray(bytes) {
  const array = new Array(bytes.length);
  for (let i = 0; i < bytes.length; i++) array[i] = bytes[i];
  return array;
}

// Setting the same text again would still replace the line's text node.
function setPdfStatus(text) {
  const status = document.getElementById('pdf-status');
  if (status.textContent !== text) status.textContent = text;
}

function lastPathComponent(path) {
  return String(path).split('/').pop();
}

// Renders the current label at 300 dpi. Preview mode hands the image to the
// raster preview; print mode answers the PDF as an array of byte values;
// export mode saves the PDF into Downloads and answers the saved path (or
// null when the save was cancelled). `label` ({ dims, design, buyerNumber })
// renders a label taken earlier in place of the current one: a print draws
// what it checked when it was accepted.
//
// The preview and the export show the previewed sale; print mode prints
// `queueJob`, and without one (the test label) the sample, whatever is
// previewed.
export async function generatePdf(previewOnly = false, sequence = 0, queueJob = null, forPrint = false, label = null) {
  const sale = forPrint ? queueJob : labelSale(queueJob, pageState.historicalPreview);
  await loadLabelFonts();
  if (previewOnly) {
    const logo = await decodeLogo(pageState.settings.logo);
    const { canvas } = drawLabel(sale, logo);
    if (sequence !== pageState.previewSequence) return undefined;
    showRasterPreview(canvas.toDataURL('image/jpeg', RASTER.jpegQuality), sequence);
    const buyerLabel = printsBuyerLabels(pageState.printMode) && !isBuyerLabel(sale) ? previewBuyerLabel(sale) : null;
    const buyerImage = buyerLabel
      ? drawLabel(buyerLabel, logo).canvas.toDataURL('image/jpeg', RASTER.jpegQuality)
      : null;
    showBuyerLabelPreview(buyerImage, sequence);
    return undefined;
  }

  setPdfStatus('Preparing label…');
  const logo = await decodeLogo((label?.design ?? pageState.settings).logo);
  const { canvas, dims, searchableText } = drawLabel(sale, logo, label);
  const pixels = { width: canvas.width, height: canvas.height };
  const pdf = assembleLabelPdf(dims, pixels, encodeJpeg(canvas), searchableText);
  const pdfBytes = byteArray(pdf);
  if (forPrint) return pdfBytes;

  const bridge = nativeBridge();
  if (!bridge) throw new Error('Native PDF save command unavailable.');
  const path = await bridge.invoke('save_label_pdf', { pdfBytes, suggestedName: exportFileName(dims) });
  if (path) {
    setPdfStatus(`✓ PDF saved to Downloads: ${lastPathComponent(path)}. No print job sent.`);
    return path;
  }
  setPdfStatus('PDF save cancelled. No print job sent.');
  return null;
}
