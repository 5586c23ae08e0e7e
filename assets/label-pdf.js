// A one-page PDF whose page is exactly the label, painted by one JPEG image.
// The structure is fixed so that the bytes around the JPEG are predictable
// (under 700 of them) and every reader takes the file as it is.

const encoder = new TextEncoder();

// Shortest decimal form. Products like 2.3 × 72 carry binary noise
// (165.59999999999997); rounding to a millionth first gives 165.6.
export function pdfNumber(value) {
  return String(Number(value.toFixed(6)));
}

function xrefEntry(offset) {
  return `${String(offset).padStart(10, '0')} 00000 n \n`;
}

// `dims` in inches, `pixels` the JPEG's width and height, `jpeg` its bytes.
// Returns the whole file as a Uint8Array.
export function assembleLabelPdf(dims, pixels, jpeg) {
  const pageWidth = pdfNumber(dims.width * 72);
  const pageHeight = pdfNumber(dims.height * 72);
  const content = `q ${pageWidth} 0 0 ${pageHeight} 0 0 cm /Im0 Do Q\n`;

  const parts = [];
  const offsets = [];
  let length = 0;
  const add = (chunk) => {
    const bytes = typeof chunk === 'string' ? encoder.encode(chunk) : chunk;
    parts.push(bytes);
    length += bytes.length;
  };
  const startObject = () => offsets.push(length);

  add('%PDF-1.4\n');
  startObject();
  add('1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n');
  startObject();
  add('2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n');
  startObject();
  add(
    `3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 ${pageWidth} ${pageHeight}] ` +
      '/Resources << /XObject << /Im0 5 0 R >> >> /Contents 4 0 R >>\nendobj\n',
  );
  startObject();
  add(`4 0 obj\n<< /Length ${encoder.encode(content).length} >>\nstream\n${content}endstream\nendobj\n`);
  startObject();
  add(
    `5 0 obj\n<< /Type /XObject /Subtype /Image /Width ${pixels.width} /Height ${pixels.height} ` +
      `/ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode /Length ${jpeg.length} >>\nstream\n`,
  );
  add(jpeg);
  add('\nendstream\nendobj\n');
  const xref = length;
  add(`xref\n0 6\n0000000000 65535 f \n${offsets.map(xrefEntry).join('')}`);
  add(`trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF`);

  const pdf = new Uint8Array(length);
  let at = 0;
  for (const part of parts) {
    pdf.set(part, at);
    at += part.length;
  }
  return pdf;
}
