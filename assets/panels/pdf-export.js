// The "Generate PDF" button: exports the current label into Downloads.

import { generatePdf } from './label-renderer.js';
import { errorMessage } from '../workflow/text.js';

export function bindPdfExport() {
  const status = document.getElementById('pdf-status');
  document.getElementById('pdf').addEventListener('click', () => {
    generatePdf().catch((error) => {
      status.textContent = `PDF generation failed: ${errorMessage(error)}`;
    });
  });
}
