// A one-page PDF whose page is exactly the label, painted by one JPEG image.
// The structure is fixed so that the bytes around the JPEG are predictable
// (under 700 of them) and every reader takes the file as it is.

// Shortest decimal form. Products like 2.3 × 72 carry binary noise
// (165.59999999999997); rounding to a millionth first gives 165.6.
export function pdfNumber(value) {
  return String(Number(value.toFixed(6)));
}

const JPEG_DATA_URL_PREFIX = 'data:image/jpeg;base64,';
export const NOT_JPEG = 'The label image could not be encoded as JPEG';

function decodeBase64(base64) {
  if (typeof Uint8Array.fromBase64 === 'function') return Uint8Array.fromBase64(base64);
  const binary = atob(base64);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

// The JPEG in a canvas's data URL. A canvas may answer another type than the
// one asked for (PNG, or "data:," when it cannot encode at all), and any
// other bytes under /DCTDecode make a PDF that no printer can read: the type
// and the JPEG start marker are checked, and anything else throws.
export function jpegFromDataUrl(url) {
  if (typeof url !== 'string' || !url.startsWith(JPEG_DATA_URL_PREFIX)) throw new Error(NOT_JPEG);
  let bytes;
  try {
    bytes = decodeBase64(url.slice(JPEG_DATA_URL_PREFIX.length));
  } catch {
    throw new Error(NOT_JPEG);
  }
  if (bytes.length < 3 || bytes[0] !== 0xff || bytes[1] !== 0xd8 || bytes[2] !== 0xff) throw new Error(NOT_JPEG);
  return bytes;
}

function xrefEntry(offset) {
  return `${String(offset).padStart(10, '0')} 00000 n \n`;
}

// Printable ASCII but the string delimiters and the escape: what the text
// layer takes as it is.
const PLAIN_TEXT = /^[\x20-\x7e]*$/;
function isPlainText(text) {
  return typeof text === 'string' && text !== '' && PLAIN_TEXT.test(text) && !/[()\\]/.test(text);
}

// `dims` in inches, `pixels` the JPEG's width and height, `jpeg` its bytes.
// `searchableText`, when given (plain ASCII), is laid over the image as
// invisible text in a standard font, so that the label's key fact can be
// found and read back from the file; without it the file is the image alone.
// Returns the whole file as a Uint8Array.
export function assembleLabelPdf(dims, pixels, jpeg, searchableText = null) {
  const pageWidth = pdfNumber(dims.width * 72);
  const pageHeight = pdfNumber(dims.height * 72);
  const withText = isPlainText(searchableText);
  const fontSize = pdfNumber((dims.height * 72) / 2);
  const textLayer = withText ? `BT 3 Tr /F0 ${fontSize} Tf 0 ${fontSize} Td (${searchableText}) Tj ET\n` : '';
  const content = `q ${pageWidth} 0 0 ${pageHeight} 0 0 cm /Im0 Do Q\n${textLayer}`;
  const fontResource = withText ? ' /Font << /F0 6 0 R >>' : '';

  // Everything but the JPEG is ASCII text: one character, one byte.
  const header = '%PDF-1.4\n';
  const objects = [
    '1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n',
    '2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n',
    `3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 ${pageWidth} ${pageHeight}] ` +
      `/Resources << /XObject << /Im0 5 0 R >>${fontResource} >> /Contents 4 0 R >>\nendobj\n`,
    `4 0 obj\n<< /Length ${content.length} >>\nstream\n${content}endstream\nendobj\n`,
  ];
  const imageHead =
    `5 0 obj\n<< /Type /XObject /Subtype /Image /Width ${pixels.width} /Height ${pixels.height} ` +
    `/ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode /Length ${jpeg.length} >>\nstream\n`;
  const imageEnd = '\nendstream\nendobj\n';
  const fontObject = withText ? '6 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>\nendobj\n' : '';
  const imageTail = imageEnd + fontObject;

  const offsets = [];
  let offset = header.length;
  for (const object of objects) {
    offsets.push(offset);
    offset += object.length;
  }
  offsets.push(offset);
  if (withText) offsets.push(offset + imageHead.length + jpeg.length + imageEnd.length);
  const xref = offset + imageHead.length + jpeg.length + imageTail.length;
  const size = offsets.length + 1;
  const trailer =
    `xref\n0 ${size}\n0000000000 65535 f \n${offsets.map(xrefEntry).join('')}` +
    `trailer\n<< /Size ${size} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF`;

  const pdf = new Uint8Array(xref + trailer.length);
  let at = 0;
  const writeText = (text) => {
    for (let i = 0; i < text.length; i++) pdf[at++] = text.charCodeAt(i);
  };
  writeText(header + objects.join('') + imageHead);
  pdf.set(jpeg, at);
  at += jpeg.length;
  writeText(imageTail + trailer);
  return pdf;
}
