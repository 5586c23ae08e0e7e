// Whether a printer can take the label's size. The native side reads the
// page sizes that CUPS lists for the printer and answers with a fit:
//   "named"    the printer has a size that matches the label
//   "custom"   it has none, but takes custom sizes
//   "missing"  neither: a job there would print on some other medium, so the
//              native side refuses to submit one
//   "unknown"  CUPS lists no sizes for it (a queue without a driver), or
//              they could not be read: it prints as it always has
// and a sentence for the operator that names the printer and the size.

import { errorMessage } from './text.js';

// The label's size as the native commands take it.
export function labelSizeArguments(dims) {
  return { labelWidthInches: dims.width, labelHeightInches: dims.height };
}

// "2 × 1 in", "2.25 × 1.25 in".
export function labelSizeText(dims) {
  const inches = (value) => String(Number(value.toFixed(3)));
  return `${inches(dims.width)} × ${inches(dims.height)} in`;
}

// Resolves to { fit, message, turned, landscape, medium } (medium null, or
// the printer's medium in inches); a check that fails counts as unknown.
// `feedDirection` is the Feed direction setting (feed-direction.js).
export async function checkLabelSize(invoke, printer, dims, feedDirection = 'auto') {
  try {
    if (typeof invoke !== 'function') throw new Error('Native bridge unavailable');
    const answer = await invoke('check_printer_label_size', {
      printer,
      ...labelSizeArguments(dims),
      feedDirection,
    });
    if (typeof answer?.fit !== 'string' || typeof answer?.message !== 'string') {
      throw new Error('Unexpected answer');
    }
    return {
      fit: answer.fit,
      message: answer.message,
      turned: answer.turned === true,
      landscape: answer.landscape === 'minus90' ? 'minus90' : 'plus90',
      medium: answer.medium ?? null,
    };
  } catch (error) {
    return {
      fit: 'unknown',
      message: `Could not read the label sizes of printer ${printer}: ${errorMessage(error)}`,
    };
  }
}

// The size of the PDF's page, which the printer is asked for: the medium's
// where the label has a placement on it (label-placement.js).
export function printedSize(label) {
  return label.placement?.page ?? label.dims;
}

// The line under the printer choice: "✓" when the size fits, "✖" when the
// printer lacks it.
export function labelSizeLine(check) {
  if (check.fit === 'named' || check.fit === 'custom') return `✓ ${check.message}`;
  if (check.fit === 'missing') return `✖ ${check.message}`;
  return check.message;
}

export function noPrinterHasSizeText(dims) {
  return `No installed printer offers ${labelSizeText(dims)} labels. Choose the printer to use.`;
}

// What the Auto Print confirmation says about a printer that lacks the size;
// null when it does not.
export function labelSizeWarning(check) {
  if (check?.fit !== 'missing') return null;
  return `${check.message} Choose a printer or a label size that match, or Auto Print pauses at the first new order.`;
}
