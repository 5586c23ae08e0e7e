// "Print packing slips": after the show, each buyer's slips straight to the
// printer, outside the queue, like the test label: nothing is recorded, and
// the seller prints them again whenever they like.

import { errorMessage } from './text.js';
import { labelSizeArguments } from './printer-label-size.js';

// `deps`:
//   rows              the packing list's rows (packing-list.js)
//   printer()         { ready, name }
//   captureLabel()    the label size (`dims`, in inches) and design as they are now
//   slipsFor(row, dims)  the slips of one buyer on that size
//   renderPdf(slip, label)  resolves to the PDF bytes of one slip
//   invoke            window.parcelo.invoke, undefined without native access
//   randomUUID()      a request id for each slip
//   setStatus(text)
// Resolves to the number of slips the printer system accepted.
export async function printPackingSlips(deps) {
  const { rows, setStatus } = deps;
  if (rows.length === 0) {
    setStatus('No buyers in this show yet. Nothing printed.');
    return 0;
  }
  const printer = deps.printer();
  if (!printer.ready || !printer.name) {
    setStatus('Select an installed printer first.');
    return 0;
  }
  if (typeof deps.invoke !== 'function') {
    setStatus('Packing slips not printed: native printing is unavailable.');
    return 0;
  }
  const label = deps.captureLabel();
  const slips = rows.flatMap((row) => deps.slipsFor(row, label.dims));
  let sent = 0;
  for (const slip of slips) {
    setStatus(`Printing packing slip ${sent + 1} of ${slips.length}…`);
    try {
      const bytes = await deps.renderPdf(slip, label);
      await deps.invoke('submit_label_pdf', {
        printer: printer.name,
        pdfBytes: bytes,
        requestId: deps.randomUUID(),
        ...labelSizeArguments(label.dims),
      });
    } catch (error) {
      setStatus(`Packing slips stopped after ${sent} of ${slips.length}: ${errorMessage(error)}`);
      return sent;
    }
    sent += 1;
  }
  setStatus(`✓ ${sent} packing slip(s) sent to ${printer.name} for ${rows.length} buyer(s). Check the labels.`);
  return sent;
}
