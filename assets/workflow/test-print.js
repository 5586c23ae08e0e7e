// "Print Test Label": one label straight to the printer, outside the queue.
// It adds no job and records no usage event.

import { errorMessage } from './text.js';
import { labelSizeArguments, printedSize } from './printer-label-size.js';
import { sellerText } from './label-printing.js';

export const TEST_PRINT_SUBMITTED_EVENT = 'parcelo-test-print-submitted';

// `deps`:
//   printer()         { ready, name }
//   captureLabel()    the label size (`dims`, in inches) and design as they are now
//   placeLabel(printerName, label)  the label on the printer's medium, or a
//                     refusal (printer-label-size.js); without it, as drawn
//   renderPdf(label)  resolves to the PDF bytes of the preview on that label
//   invoke            window.parcelo.invoke, undefined without native access
//   randomUUID()      the request id
//   setStatus(text)   the pdf-status line
//   setButtonEnabled(enabled)
//   announceSubmitted()  fires "parcelo-test-print-submitted"
export async function printTestLabel(deps) {
  const printer = deps.printer();
  if (!printer.ready || !printer.name) {
    deps.setStatus('Select an installed printer first.');
    return false;
  }
  // Printed on this size, whatever the size select says once rendering begins.
  const captured = deps.captureLabel();
  deps.setButtonEnabled(false);
  try {
    deps.setStatus(`Preparing one test label for ${printer.name}…`);
    const label = deps.placeLabel ? await deps.placeLabel(printer.name, captured) : captured;
    const bytes = await deps.renderPdf(label);
    if (!bytes || bytes.length === 0) {
      deps.setStatus('PDF preparation failed; nothing printed.');
      return false;
    }
    if (typeof deps.invoke !== 'function') throw new Error('Native printing is unavailable');
    const requestId = deps.randomUUID();
    deps.setStatus(`Sending label to printer ${printer.name}…`);
    const answer = await deps.invoke('submit_label_pdf', {
      printer: printer.name,
      pdfBytes: bytes,
      requestId,
      ...labelSizeArguments(printedSize(label)),
    });
    deps.announceSubmitted();
    deps.setStatus(`✓ Label sent to ${printer.name}: ${answer}. Check the physical label.`);
    return true;
  } catch (error) {
    deps.setStatus(`Print test failed: ${sellerText(errorMessage(error))}`);
    return false;
  } finally {
    deps.setButtonEnabled(true);
  }
}
