// The buyer label: stuck on a buyer's box at their first win of the show, so
// that every later item of that buyer goes into it. The buyer's number fills
// the label, read from arm's length; under it the buyer's name, then the
// show's date with the company line, and the logo beside those two. Same
// 300 dpi geometry, footer and fitting rules as the item label.

import { RASTER, canvasSize, fitLine, lineFont, roundHalfUp, textPresentation, FOOTER_FONT } from './raster-layout.js';
import { BRAND_FOOTER_TEXT, NO_COMPANY, NO_SALE_BUYER } from './label-content.js';

// Digits of the sans-serif faces a label is drawn with stand 0.71 to 0.73 of
// the font size; the layout counts on the lower figure.
export const DIGIT_HEIGHT_PER_EM = 0.71;

const NUMBER_WEIGHT = 900;
const NAME_WEIGHT = 800;
const DETAIL_WEIGHT = 700;
const LINE_SPACING = 1.2;

export function buyerLabelNumberText(sale) {
  return Number.isSafeInteger(sale?.buyerNumber) ? `#${sale.buyerNumber}` : '#';
}

function firstTime(...values) {
  return values.find((value) => typeof value === 'number' && Number.isFinite(value) && value > 0);
}

// The show's date: when the show began, else when the buyer's first order
// came in. Empty without either.
export function showDateText(sale, locale = undefined) {
  const time = firstTime(sale?.buyerShowStart, sale?.receivedAt, sale?.createdAt);
  if (time === undefined) return '';
  return new Date(time).toLocaleDateString(locale, { year: 'numeric', month: 'short', day: 'numeric' });
}

function detailText(design, sale, locale) {
  const company = design.showCompany ? String(design.company ?? '') || NO_COMPANY : '';
  const box = Number.isSafeInteger(sale?.box) && sale.box > 1 ? `Box ${sale.box}` : '';
  return [box, showDateText(sale, locale), company].filter((part) => part !== '').join(' · ');
}

// The whole layout, in the item label's form: every line carries where it is
// drawn (`x`, `top` and the canvas text baseline it is measured from) and how.
export function buyerLabelLayout({ dims, design, sale, hasLogo, measure, locale = undefined }) {
  const { width: W, height: H } = canvasSize(dims);
  const { pad, gap, footerHeight, legibleTextSize } = RASTER;
  const area = { x: pad, y: pad, width: W - 2 * pad, height: H - 2 * pad - footerHeight };

  // The name and the detail line take a band at the foot whose text grows
  // with the label, bounded by the width so that a long name still fits.
  const nameSlot = Math.max(legibleTextSize, Math.min(roundHalfUp(area.height * 0.13), roundHalfUp(area.width * 0.08)));
  const detailSlot = Math.max(legibleTextSize, roundHalfUp(nameSlot * 0.85));
  const band = roundHalfUp(nameSlot * LINE_SPACING + detailSlot * LINE_SPACING);
  const bandTop = area.y + area.height - band;
  const logoWidth = hasLogo ? roundHalfUp(area.width * 0.3) : 0;
  const logoBox = hasLogo ? { x: area.x + area.width - logoWidth, y: bandTop, width: logoWidth, height: band } : null;
  const bandWidth = area.width - (hasLogo ? logoWidth + gap : 0);

  // The number stands on the line above the band, its digits as tall as the
  // space left, unless its width says less; then it stands in the middle of
  // that space. Widths grow in step with the size, so the fit starts near
  // the size the width allows.
  const numberText = buyerLabelNumberText(sale);
  const space = bandTop - gap - area.y;
  const tallest = Math.floor(space / DIGIT_HEIGHT_PER_EM);
  const widest = Math.floor((tallest * area.width) / measure(numberText, lineFont(NUMBER_WEIGHT, tallest))) + 1;
  const number = fitLine(numberText, NUMBER_WEIGHT, Math.min(tallest, widest), area.width, measure);
  const numberBaseline = area.y + (space + number.size * DIGIT_HEIGHT_PER_EM) / 2;
  const name = fitLine(
    textPresentation(String(sale?.buyer ?? NO_SALE_BUYER)),
    NAME_WEIGHT,
    nameSlot,
    bandWidth,
    measure,
  );
  const detail = fitLine(
    textPresentation(detailText(design, sale, locale)),
    DETAIL_WEIGHT,
    detailSlot,
    bandWidth,
    measure,
  );

  const lines = [
    {
      key: 'number',
      ...number,
      weight: NUMBER_WEIGHT,
      x: W / 2,
      top: numberBaseline,
      align: 'center',
      baseline: 'alphabetic',
    },
    { key: 'buyer', ...name, weight: NAME_WEIGHT, x: area.x, top: bandTop, align: 'left', baseline: 'top' },
    {
      key: 'detail',
      ...detail,
      weight: DETAIL_WEIGHT,
      x: area.x,
      top: bandTop + roundHalfUp(nameSlot * LINE_SPACING),
      align: 'left',
      baseline: 'top',
    },
  ].filter((line) => line.text !== '');
  return {
    width: W,
    height: H,
    logoBox,
    textAlign: 'left',
    textX: area.x,
    lines,
    footer: { text: BRAND_FOOTER_TEXT, x: W / 2, baseline: H - RASTER.footerLift, font: FOOTER_FONT },
    // The number as text, for the PDF's searchable text layer.
    searchableText: buyerLabelNumberText(sale),
  };
}
