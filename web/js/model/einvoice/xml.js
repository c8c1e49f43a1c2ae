// Writing the XML of electronic invoices: escaped text, elements that are left out when they
// would be empty (receivers refuse empty elements), amounts in cents written with two decimals,
// and quantities, prices and rates written as plain decimals.

// Characters XML 1.0 cannot carry at all, even escaped: control characters other than tab and
// line breaks, unpaired surrogates, and U+FFFE/U+FFFF. A pasted name holding one would make the
// whole file unreadable, so they are dropped.
const NOT_XML = /[\u0000-\u0008\u000B\u000C\u000E-\u001F\uFFFE\uFFFF]|[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g;

// Any character that one of the replacements below touches.
const NEEDS_WORK = /[&<>"'\r\n\u0000-\u0008\u000B\u000C\u000E-\u001F\uFFFE\uFFFF\uD800-\uDFFF]/;

const ESCAPES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&apos;' };

// Text safe for element content and attribute values. A line break is written as a character
// reference, so every element of the file can start a line of its own and indenting the file
// never touches the text of a note.
export function esc(value) {
  const s = typeof value === 'string' ? value : String(value ?? '');
  // Most values (numbers, dates, codes, plain names) need none of the replacements below.
  if (!NEEDS_WORK.test(s)) return s;
  return s
    .replace(NOT_XML, '')
    .replace(/\r\n?/g, '\n')
    .replace(/[&<>"']/g, (c) => ESCAPES[c])
    .replace(/\n/g, '&#10;');
}

function attrText(attrs) {
  if (!attrs) return '';
  let out = '';
  for (const k in attrs) {
    const v = attrs[k];
    if (v === undefined || v === null || v === '') continue;
    out += ' ' + k + '="' + esc(v) + '"';
  }
  return out;
}

// An element holding text, or '' when the text is empty.
export function leaf(name, value, attrs) {
  const s = typeof value === 'string' ? value : value === undefined || value === null ? '' : String(value);
  if (s === '') return '';
  // Text that starts with a printable ASCII character is not all spaces: no trimmed copy needed.
  const c = s.charCodeAt(0);
  if ((c <= 32 || c >= 127) && s.trim() === '') return '';
  return '<' + name + attrText(attrs) + '>' + esc(s) + '</' + name + '>';
}

// An element holding other elements, each on a line of its own, or '' when none of them was
// written. It stays a tree until render() writes the whole file: indenting each element's text
// again at every level above it would copy the file once per level.
export function node(name, ...children) {
  return nodeWith(name, null, ...children);
}

// The same with attributes: the document element with its namespaces.
export function nodeWith(name, attrs, ...children) {
  const list = written(children, []);
  if (list.length === 0) return '';
  return { open: `<${name}${attrText(attrs)}>`, close: `</${name}>`, children: list };
}

// The elements written among `items` (nested lists flattened, empty ones left out), added to
// `list`.
function written(items, list) {
  for (const item of items) {
    if (Array.isArray(item)) written(item, list);
    else if (item) list.push(item);
  }
  return list;
}

// The text of an element made by node() (or a leaf): every element on a line of its own,
// indented two spaces a level, each line ending in a line break.
export function render(root) {
  let out = '';
  const walk = (el, indent) => {
    if (typeof el === 'string') {
      out += indent + el + '\n';
      return;
    }
    out += indent + el.open + '\n';
    const inner = indent + '  ';
    for (const child of el.children) walk(child, inner);
    out += indent + el.close + '\n';
  };
  walk(root, '');
  return out;
}

// Cents as an amount: "1234.50", "-0.05".
export function amount(cents) {
  const c = Math.round(cents);
  const a = Math.abs(c);
  return (c < 0 ? '-' : '') + Math.floor(a / 100) + '.' + String(a % 100).padStart(2, '0');
}

// A number as a plain decimal, never in exponent form and without float noise (0.1 + 0.2 is
// written 0.3): quantities, unit prices and rates may have more than two decimals.
export function decimal(n, places = 10) {
  if (!Number.isFinite(n)) return '0';
  // A whole number below 1e21 is written without exponent and without noise as it is.
  if (Number.isInteger(n) && Math.abs(n) < 1e21) return String(n);
  let s = Math.abs(n).toFixed(places);
  if (s.includes('.')) s = s.replace(/0+$/, '').replace(/\.$/, '');
  if (s === '0') return '0';
  return (n < 0 ? '-' : '') + s;
}

// A unit price: as many decimals as it has, at least the two of an amount ("500.00", "0.125").
export function price(n) {
  const s = decimal(n, 10);
  const dot = s.indexOf('.');
  if (dot < 0) return s + '.00';
  return s.length - dot === 2 ? s + '0' : s;
}

// A calendar date YYYY-MM-DD as CII writes it: YYYYMMDD.
export function compactDate(date) {
  return String(date).replace(/-/g, '');
}
