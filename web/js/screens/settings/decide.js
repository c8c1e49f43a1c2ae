// The question a chosen folder that already holds data asks, for the data folder and for a
// business's own folder alike: what is there against what is on this computer, and the three
// answers (use theirs, combine both, replace theirs). The screens fill in their words and act on
// the answer through the storage owner.
import { html } from '../../foundation/html.js';

// `there` and `mine` are summaries (markup), `advice` an optional paragraph (markup).
export function decisionHTML({ title, thereLabel, there, mine, advice = '', use, replace, hint }) {
  return html`<h2>${title}</h2>
<p><b>${thereLabel}:</b> ${there}</p>
<p><b>On this computer:</b> ${mine}</p>
${advice}<div class="decide">
  <button type="button" class="primary" data-act="use">${use}</button>
  <button type="button" data-act="combine">Combine both</button>
  <button type="button" class="danger" data-act="replace">${replace}</button>
</div>
<p class="hint">${hint}</p>
<div class="modal-actions"><button type="button" data-act="cancel">Cancel</button></div>`;
}
