// A plain card for screens that are still to come, so every route draws something honest.
import { html } from '../foundation/html.js';
import { mount } from '../foundation/shell.js';

export function placeholder(title) {
  mount(html`<div class="page-head"><h1>${title}</h1></div>
<div class="card empty">This screen is not available yet.</div>`);
}
