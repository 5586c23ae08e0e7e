// Where a label goes on the printer's medium, from the printer's answer to
// the label size check (check_printer_label_size): the PDF's page is the
// medium exactly as the printer lists it, the drawing turned by 90 degrees
// when the label prints turned, and laid out inside the part of the medium
// that the driver prints (its margins left white).

// `check.medium` in inches: { widthInches, heightInches, margins: { left,
// top, right, bottom } }, as the printer lists the medium (portrait on a
// roll fed narrow edge first). Answers null when the label prints as it is
// drawn, or { page, turn, frame, area }:
//   page   the PDF page's { width, height }
//   turn   null, 'plus90' (the drawing turned counter-clockwise onto the
//          page) or 'minus90' (clockwise), as the printer's driver turns
//          landscape pages
//   frame  the upright label's { width, height }: the page, turned back
//   area   the { x, y, width, height } of the upright frame that the label
//          is laid out in
export function labelPlacement(dims, check) {
  const medium = check?.medium;
  if (!medium || (check.fit !== 'named' && check.fit !== 'custom')) return null;
  const page = { width: medium.widthInches, height: medium.heightInches };
  if (!(page.width > 0 && page.height > 0)) return null;
  const margin = (side) => {
    const value = Number(medium.margins?.[side]);
    return Number.isFinite(value) && value > 0 ? value : 0;
  };
  const printed = { left: margin('left'), top: margin('top'), right: margin('right'), bottom: margin('bottom') };
  const turn = check.turned ? (check.landscape === 'minus90' ? 'minus90' : 'plus90') : null;
  const frame = turn ? { width: page.height, height: page.width } : page;
  const edges = turn ? uprightMargins(printed, turn) : printed;
  const sameSize = Math.abs(frame.width - dims.width) < 1e-9 && Math.abs(frame.height - dims.height) < 1e-9;
  if (!turn && sameSize && Object.values(edges).every((value) => value === 0)) return null;
  const area = {
    x: edges.left,
    y: edges.top,
    width: frame.width - edges.left - edges.right,
    height: frame.height - edges.top - edges.bottom,
  };
  if (!(area.width > 0 && area.height > 0)) return null;
  return { page, turn, frame, area };
}

// The medium's margins as the upright label meets them. Turned
// counter-clockwise, the label's top lies along the page's left edge; turned
// clockwise, along its right edge.
function uprightMargins(page, turn) {
  if (turn === 'plus90') return { top: page.left, right: page.top, bottom: page.right, left: page.bottom };
  return { top: page.right, left: page.top, bottom: page.left, right: page.bottom };
}

// Maps a point of the upright frame (in any unit) onto the page: the matrix
// [a, b, c, d, e, f] of a canvas transform, for a frame `width` × `height`.
export function turnMatrix(turn, width, height) {
  if (turn === 'plus90') return [0, -1, 1, 0, 0, width];
  if (turn === 'minus90') return [0, 1, -1, 0, height, 0];
  return [1, 0, 0, 1, 0, 0];
}

// What the operator reads when a driver leaves part of the label unprinted:
// '' when it prints edge to edge.
export function printableAreaNote(placement) {
  if (!placement) return '';
  const { frame, area } = placement;
  const unprinted = Math.max(area.x, area.y, frame.width - area.x - area.width, frame.height - area.y - area.height);
  if (unprinted <= 0) return '';
  const inches = (value) => String(Number(value.toFixed(3)));
  return `The driver prints ${inches(area.width)} × ${inches(area.height)} in of it; the label is laid out inside.`;
}
