// A one-page PDF whose page is exactly the label, painted by one JPEG image.
// The structure is fixed so that the bytes around the JPEG are predictable
// (under 700 of them) and every reader takes the file as it is.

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

  // Everything but the JPEG is ASCII text: one character, one byte.
  const header = '%PDF-1.4\n';
  const objects = [
    '1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n',
    '2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n',
    `3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 ${pageWidth} ${pageHeight}] ` +
      '/Resources << /XObject << /Im0 5 0 R >> >> /Contents 4 0 R >>\nendobj\n',
    `4 0 obj\n<< /Length ${content.length} >>\nstream\n${content}endstream\nendobj\n`,
  ];
  const imageHead =
    `5 0 obj\n<< /Type /XObject /Subtype /Image /Width ${pixels.width} /Height ${pixels.height} ` +
    `/ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode /Length ${jpeg.length} >>\nstream\n`;
  const imageTail = '\nendstream\nendobj\n';

  const offsets = [];
  let offset = header.length;
  for (const object of objects) {
    offsets.push(offset);
    offset += object.length;
  }
  offsets.push(offset);
  const xref = offset + imageHead.length + jpeg.length + imageTail.length;
  const trailer =
    `xref\n0 6\n0000000000 65535 f \n${offsets.map(xrefEntry).join('')}` +
    `trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF`;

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
