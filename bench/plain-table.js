// The page benchmarks' baseline, added to the page beside the app: stored fields as a plain
// table, escaped with the app's own escaping, with no figures worked out. As cheap as a table
// of these records can be drawn.
globalThis.plainRows = (records, fields, esc) => {
  let s = '';
  for (const r of records) {
    s += '<tr>';
    for (const f of fields) s += '<td>' + esc(r[f]) + '</td>';
    s += '</tr>';
  }
  return s;
};

globalThis.plainTable = (view, records, fields, esc) => {
  view.innerHTML = '<table class="list"><tbody>' + plainRows(records, fields, esc) + '</tbody></table>';
};

// A page's texts drawn plainly: `blocks` in page order, each { rows } (a table's cells, head
// included) or { text } (the text an element holds itself), as plain tables and plain divs.
globalThis.plainBlocks = (view, blocks, esc) => {
  let s = '';
  for (const b of blocks) {
    if (!b.rows) {
      s += '<div>' + esc(b.text) + '</div>';
      continue;
    }
    s += '<table class="list"><tbody>';
    for (const cells of b.rows) {
      s += '<tr>';
      for (const c of cells) s += '<td>' + esc(c) + '</td>';
      s += '</tr>';
    }
    s += '</tbody></table>';
  }
  view.innerHTML = s;
};

// One plain table of rows given as the texts of their cells.
globalThis.plainCells = (view, rows, esc) => plainBlocks(view, [{ rows }], esc);
