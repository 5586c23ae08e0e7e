// The exact raster of the label shown in place of the mock-up.

import { pageState, currentDimensions } from './page-state.js';
import { previewScale } from '../label/preview-geometry.js';

// Shows a rendered label, unless a newer render has been asked for since.
export function showRasterPreview(jpegDataUrl, sequence) {
  if (sequence !== pageState.previewSequence) return;
  const area = document.getElementById('preview-area');
  const image = document.getElementById('raster-label');
  const { width, height } = currentDimensions();
  const scale = previewScale(width, height, area.clientWidth);
  image.style.width = `${width * scale}px`;
  image.style.height = `${height * scale}px`;
  image.src = jpegDataUrl;
  area.classList.add('has-raster');
}

// The buyer label beside it, at the same scale, while the print mode prints
// buyer labels (null: hidden).
export function showBuyerLabelPreview(jpegDataUrl, sequence) {
  if (sequence !== pageState.previewSequence) return;
  const figure = document.getElementById('buyer-label-preview');
  figure.hidden = jpegDataUrl === null;
  if (jpegDataUrl === null) return;
  const image = document.getElementById('buyer-raster-label');
  const { width, height } = currentDimensions();
  const scale = previewScale(width, height, document.getElementById('preview-area').clientWidth);
  image.style.width = `${width * scale}px`;
  image.style.height = `${height * scale}px`;
  image.src = jpegDataUrl;
}

export function dropRasterPreview() {
  document.getElementById('preview-area').classList.remove('has-raster');
}
