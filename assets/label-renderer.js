// The one renderer of labels: the raster preview, the PDF sent to the printer
// and the exported PDF all come from generatePdf.

import { pageState, currentDimensions } from './page-state.js';
import { labelLines, labelSale } from './label-content.js';
import { rasterLayout, lineFont, RASTER } from './raster-layout.js';
import { visibleBounds, fitCroppedLogo } from './logo-crop.js';
import { assembleLabelPdf } from './label-pdf.js';
import { exportFileName } from './export-name.js';
import { showRasterPreview } from './raster-preview.js';
import { nativeBridge } from './native.js';

// Decoding a logo data URL is the slow part of a render and the logo rarely
// changes, so the last decoded image is kept. Its visible box is still found
// afresh on every render.
let decodedLogo = { source: null, image: null };

async function decodeLogo(dataUrl) {
  if (!dataUrl) return null;
  if (decodedLogo.source === dataUrl) return decodedLogo.image;
  let image = new Image();
  image.src = dataUrl;
  try {
    await image.decode();
    if (!image.naturalWidth || !image.naturalHeight) image = null;
  } catch {
    // A logo that cannot be decoded is left out; the text keeps the width.
    image = null;
  }
  decodedLogo = { source: dataUrl, image };
  return image;
}

let logoScratch = null;

// Draws the logo cropped to its visible pixels, fitted and centred in `box`.
function drawLogo(context, image, box) {
  const width = image.naturalWidth;
  const height = image.naturalHeight;
  if (!logoScratch) logoScratch = document.createElement('canvas');
  logoScratch.width = width;
  logoScratch.height = height;
  const scratch = logoScratch.getContext('2d', { willReadFrequently: true });
  scratch.clearRect(0, 0, width, height);
  scratch.drawImage(image, 0, 0);
  const bounds = visibleBounds(scratch.getImageData(0, 0, width, height).data, width, height);
  // Free the pixels of a large logo between renders.
  logoScratch.width = 1;
  logoScratch.height = 1;
  if (!bounds) return;
  const place = fitCroppedLogo(bounds, box);
  context.drawImage(image, place.sx, place.sy, place.sw, place.sh, place.dx, place.dy, place.dw, place.dh);
}

async function drawLabel(queueJob) {
  const dims = currentDimensions();
  const design = pageState.settings;
  const logo = await decodeLogo(design.logo);
  const sale = labelSale(queueJob, pageState.historicalPreview, pageState.sales);

  const canvas = document.createElement('canvas');
  const context = canvas.getContext('2d');
  const measure = (text, font) => {
    context.font = font;
    return context.measureText(text).width;
  };
  const layout = rasterLayout({ dims, design, lines: labelLines(design, sale), hasLogo: Boolean(logo), measure });
  canvas.width = layout.width;
  canvas.height = layout.height;

  context.fillStyle = '#fff';
  context.fillRect(0, 0, layout.width, layout.height);
  context.fillStyle = '#000';
  if (logo) drawLogo(context, logo, layout.logoBox);

  context.textAlign = layout.textAlign;
  context.textBaseline = 'top';
  for (const line of layout.lines) {
    context.font = lineFont(line.weight, line.size);
    context.fillText(line.text, layout.textX, line.top);
  }

  context.fillStyle = '#111';
  context.textAlign = 'center';
  context.textBaseline = 'alphabetic';
  context.font = layout.footer.font;
  context.fillText(layout.footer.text, layout.footer.x, layout.footer.baseline);
  return { canvas, dims };
}

function encodeJpeg(canvas) {
  return new Promise((resolve, reject) => {
    canvas.toBlob(
      (blob) => {
        if (!blob) reject(new Error('The label image could not be encoded'));
        else blob.arrayBuffer().then((buffer) => resolve(new Uint8Array(buffer)), reject);
      },
      'image/jpeg',
      RASTER.jpegQuality,
    );
  });
}

function setPdfStatus(text) {
  document.getElementById('pdf-status').textContent = text;
}

function lastPathComponent(path) {
  return String(path).split('/').pop();
}

// Renders the current label at 300 dpi. Preview mode hands the image to the
// raster preview; print mode answers the PDF as an array of byte values;
// export mode saves the PDF into Downloads and answers the saved path (or
// null when the save was cancelled).
export async function generatePdf(previewOnly = false, sequence = 0, queueJob = null, forPrint = false) {
  if (previewOnly) {
    const { canvas } = await drawLabel(queueJob);
    if (sequence !== pageState.previewSequence) return undefined;
    showRasterPreview(canvas.toDataURL('image/jpeg', RASTER.jpegQuality), sequence);
    return undefined;
  }

  setPdfStatus('Preparing label…');
  const { canvas, dims } = await drawLabel(queueJob);
  const pdf = assembleLabelPdf(dims, { width: canvas.width, height: canvas.height }, await encodeJpeg(canvas));
  // Native commands take bytes as a JSON array of numbers.
  const pdfBytes = Array.from(pdf);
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
