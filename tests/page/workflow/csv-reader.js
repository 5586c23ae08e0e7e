// A reader of the CSV that the packing list promises: fields quoted where
// needed (quotes doubled inside), every line ended by CR LF, nothing after
// the last line end. Throws on anything else.
export function parseCsv(text) {
  const rows = [];
  let row = [];
  let field = '';
  let quoted = false;
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (quoted) {
      if (c === '"' && text[i + 1] === '"') field += text[++i];
      else if (c === '"') quoted = false;
      else field += c;
    } else if (c === '"') {
      if (field !== '') throw new Error(`A quote inside an unquoted field at ${i}`);
      quoted = true;
    } else if (c === ',') {
      row.push(field);
      field = '';
    } else if (c === '\r' && text[i + 1] === '\n') {
      row.push(field);
      rows.push(row);
      row = [];
      field = '';
      i++;
    } else if (c === '\r' || c === '\n') {
      throw new Error(`A bare line break outside quotes at ${i}`);
    } else {
      field += c;
    }
  }
  if (quoted || row.length > 0 || field !== '') throw new Error('The file does not end with a line end');
  return rows;
}
