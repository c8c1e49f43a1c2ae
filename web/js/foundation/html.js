// The tagged template screens build their markup with. Every interpolated value is escaped
// with h unless it is markup made by this template (or passed through raw), so a forgotten
// escape cannot let record text turn into page markup.
import { h } from './util.js';

class Markup {
  constructor(text) {
    this.text = text;
  }
  toString() {
    return this.text;
  }
}

function part(v) {
  if (v === null || v === undefined || v === false) return '';
  if (v instanceof Markup) return v.text;
  if (Array.isArray(v)) return v.map(part).join('');
  return h(v);
}

export function html(strings, ...values) {
  let out = strings[0];
  for (let i = 0; i < values.length; i++) out += part(values[i]) + strings[i + 1];
  return new Markup(out);
}

// For markup known to be safe that was not built with html: a fixed icon, a printed
// document's own markup. Never for text that came from a record or from the user.
export function raw(text) {
  return new Markup(text === null || text === undefined ? '' : String(text));
}

export function isMarkup(v) {
  return v instanceof Markup;
}
