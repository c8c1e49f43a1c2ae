// The status pill every screen shows beside a document or an account.
import { html } from '../foundation/html.js';
import { statusText } from '../model/status.js';

// Styled by the class named after the key. Built with html, so it drops into other html markup
// unescaped and into plain text as its string.
export function badge(st) {
  return html`<span class="badge ${st}">${statusText(st)}</span>`;
}
