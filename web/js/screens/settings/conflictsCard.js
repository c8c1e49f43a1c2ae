// The part of the sync card that names conflicted copies a cloud drive left beside the data
// and that could not be merged, each with a button to try again.
import { state } from '../../foundation/state.js';
import { html } from '../../foundation/html.js';
import { toast } from '../../foundation/browser.js';
import { route } from '../../foundation/shell.js';
import { bizName } from '../../foundation/store.js';
import { checkRemote, flushSave, writeProblem } from '../../sync/files.js';
import { mergeConflicts, unmergedCopies } from '../../sync/conflicts.js';

function whereOf(c) {
  if (!c.business) return 'Beside your data file';
  const b = state.store && state.store.businesses.find((x) => x.id === c.business);
  return `In the folder of ${bizName(b)}`;
}

export function conflictsHTML() {
  const list = unmergedCopies();
  if (list.length === 0) return '';
  const rows = list.map(
    (c) => html`<li><div class="conflict-text"><span class="path">${c.name}</span>${
      c.unreadable ? html` <span class="badge missing">not readable</span>` : ''
    }
<div class="hint">${whereOf(c)}. ${c.reason}</div></div>
<button type="button" data-act="mergeConflict" data-key="${c.key}">${c.unreadable ? 'Check again' : 'Merge again'}</button></li>`,
  );
  return html`<div class="conflicts"><b>Conflicting copies not merged</b>
<div class="hint">Your cloud drive kept ${list.length === 1 ? 'this copy' : 'these copies'} of your data from another computer. ${list.length === 1 ? 'It stays' : 'They stay'} where ${list.length === 1 ? 'it is' : 'they are'} until merged; nothing in ${list.length === 1 ? 'it' : 'them'} is lost.</div>
<ul class="conflict-list">${rows}</ul></div>`;
}

async function mergeAgain(key) {
  // The merge writes the data file: changes still on their way go first.
  await flushSave();
  const problem = writeProblem();
  if (problem) {
    toast('Could not merge while your changes are unsaved: ' + problem, { warning: true });
    return;
  }
  if (await mergeConflicts({ retry: key })) await checkRemote();
  route();
  const still = unmergedCopies().find((c) => c.key === key);
  if (still) toast((still.unreadable ? 'Still not readable: ' : 'Still could not merge ') + still.name, { warning: true });
}

export const conflictActions = {
  mergeConflict: ({ key }) => mergeAgain(key),
};
