// The sale time line of a label and a queue row.

const TIME_FIELDS = ['soldAt', 'saleAt', 'orderCreatedAt', 'createdAt'];
export const TIME_UNAVAILABLE = 'Time unavailable';

function saleDate(sale) {
  if (!sale || typeof sale !== 'object') return null;
  const value = TIME_FIELDS.map((field) => sale[field]).find(
    (candidate) => candidate !== undefined && candidate !== null && candidate !== '' && candidate !== 0,
  );
  if (typeof value !== 'number' && typeof value !== 'string') return null;
  const date = new Date(value);
  return Number.isNaN(date.getTime()) ? null : date;
}

// Building a formatter loads locale data and costs far more than formatting
// one date; every label and queue row needs one, so each locale and zone
// keeps its own.
const formatters = new Map();

function saleTimeFormatter(locale, timeZone) {
  const key = `${locale ?? ''}|${timeZone ?? ''}`;
  let formatter = formatters.get(key);
  if (!formatter) {
    formatter = new Intl.DateTimeFormat(locale, {
      month: 'numeric',
      day: 'numeric',
      year: '2-digit',
      hour: 'numeric',
      minute: '2-digit',
      timeZone,
    });
    formatters.set(key, formatter);
  }
  return formatter;
}

// Numeric month and day, two-digit year, hour and two-digit minute in the
// given locale (the web view's own when undefined), e.g. "5/3/25, 7:04 PM".
// `timeZone` is for tests; the page uses the local zone.
export function saleTimeText(sale, locale = undefined, timeZone = undefined) {
  const date = saleDate(sale);
  if (!date) return TIME_UNAVAILABLE;
  const text = saleTimeFormatter(locale, timeZone).format(date);
  // Recent ICU puts a narrow no-break space before AM/PM; a plain space reads
  // the same and is in every label font.
  return text.replace(/[\u202f\u00a0]/g, ' ');
}
