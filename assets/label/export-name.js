// The file name offered when a label is exported as a PDF.

import { pdfNumber } from './label-pdf.js';

// Only the characters the native side accepts in a file name survive.
function nameSafe(text) {
  return text.replace(/[^A-Za-z0-9_-]/g, '');
}

export function exportFileName(dims) {
  return `tolvane-label-${nameSafe(pdfNumber(dims.width))}x${nameSafe(pdfNumber(dims.height))}in-test.pdf`;
}
