// The packing slip: after the show, one label per buyer with their number,
// their name and the list of their items, to check a box before it is
// closed. A list longer than one label continues on the next ("2/2").

import { RASTER, canvasSize, fitLine, lineFont, roundHalfUp, textPresentation, FOOTER_FONT } from './raster-layout.js';
import { BRAND_FOOTER_TEXT } from './label-content.js';

export const PACKING_SLIP_KIND = 'packing slip';

const HEADER_WEIGHT = 900;
const ITEM_WEIGHT = 400;
const LINE_SPACING = 1.2;

function textArea(dims) {
  const { width: W, height: H } = canvasSize(dims);
  const { pad, footerHeight } = RASTER;
  return { W, H, area: { x: pad, y: pad, width: W - 2 * pad, height: H - 2 * pad - footerHeight } };
}

function slots(area) {
  const header = Math.max(
    RASTER.legibleTextSize,
    Math.min(roundHalfUp(area.height * 0.16), roundHalfUp(area.width * 0.09)),
  );
  const item = Math.max(RASTER.legibleTextSize, roundHalfUp(header * 0.7));
  return { header, item };
}

// How many item lines one slip of `dims` holds (at least one).
export function itemsPerSlip(dims) {
  const { area } = textArea(dims);
  const { header, item } = slots(area);
  return Math.max(1, Math.floor((area.height - header * LINE_SPACING) / (item * LINE_SPACING)));
}

// A buyer's slips: their items cut into runs of `perSlip`, each slip knowing
// its place ("page" of "pages") and the number of its first item.
export function packingSlips({ number, buyer, itemNames }, perSlip) {
  const pages = Math.max(1, Math.ceil(itemNames.length / perSlip));
  return Array.from({ length: pages }, (_, index) => ({
    kind: PACKING_SLIP_KIND,
    buyerNumber: number,
    buyer,
    items: itemNames.slice(index * perSlip, (index + 1) * perSlip),
    firstItem: index * perSlip + 1,
    page: index + 1,
    pages,
  }));
}

// The layout of one slip (`sale` one of packingSlips' slips), in the item
// label's form.
export function packingSlipLayout({ dims, sale, measure }) {
  const { W, H, area } = textArea(dims);
  const size = slots(area);
  const pageText = sale.pages > 1 ? `${sale.page}/${sale.pages}` : '';
  const pageWidth = pageText ? measure(pageText, lineFont(HEADER_WEIGHT, size.header)) + RASTER.gap : 0;
  const header = fitLine(
    textPresentation(`#${sale.buyerNumber} ${String(sale.buyer ?? '')}`),
    HEADER_WEIGHT,
    size.header,
    area.width - pageWidth,
    measure,
  );
  const lines = [
    { key: 'buyer', ...header, weight: HEADER_WEIGHT, x: area.x, top: area.y, align: 'left', baseline: 'top' },
  ];
  if (pageText) {
    lines.push({
      key: 'page',
      text: pageText,
      size: size.header,
      weight: HEADER_WEIGHT,
      x: area.x + area.width,
      top: area.y,
      align: 'right',
      baseline: 'top',
    });
  }
  sale.items.forEach((item, index) => {
    const text = textPresentation(`${sale.firstItem + index}. ${String(item)}`);
    lines.push({
      key: 'item',
      ...fitLine(text, ITEM_WEIGHT, size.item, area.width, measure),
      weight: ITEM_WEIGHT,
      x: area.x,
      top: area.y + roundHalfUp(size.header * LINE_SPACING + index * size.item * LINE_SPACING),
      align: 'left',
      baseline: 'top',
    });
  });
  return {
    width: W,
    height: H,
    logoBox: null,
    textAlign: 'left',
    textX: area.x,
    lines,
    footer: { text: BRAND_FOOTER_TEXT, x: W / 2, baseline: H - RASTER.footerLift, font: FOOTER_FONT },
    searchableText: `#${sale.buyerNumber} ${sale.page}/${sale.pages}`,
  };
}
