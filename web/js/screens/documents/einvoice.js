// Downloading an invoice or credit note as an electronic invoice: a dialog to choose the format,
// which lists what that format still lacks, each thing leading to the field where it is filled
// in, and downloads the file only once nothing is missing. A receiver's system refuses a file
// that breaks the format's rules, often without saying so, so none is ever made.
import { state } from '../../foundation/state.js';
import { html } from '../../foundation/html.js';
import { openModal, closeModal } from '../../foundation/shell.js';
import { download, toast } from '../../foundation/browser.js';
import { text } from '../../foundation/util.js';
import { save } from '../../sync/files.js';
import { kind, findDoc, typePath, docLabel, docClient, clientById } from '../../model/documents.js';
import { FORMATS, exportCheck, einvoiceXml } from '../../model/einvoice/index.js';
import { leadTo } from '../lead.js';

// What each format is for, in a line.
const ABOUT = {
  'xrechnung-ubl': 'Germany’s standard; public buyers there ask for it.',
  'xrechnung-cii': 'Germany’s standard in its other syntax, for receivers that ask for CII.',
  peppol: 'For buyers reached through the Peppol network, across Europe and beyond.',
  'en16931-cii': 'The European standard without national rules.',
};

// The format offered first: the one last used by the business, else the first.
export function preferredFormat(settings) {
  const last = settings && settings.einvoiceFormat;
  return FORMATS.some((f) => f.id === last) ? last : FORMATS[0].id;
}

// The editor's control for each of a document's own fields.
const DOC_FIELDS = {
  number: '#edNumber',
  date: '#edDate',
  dueDate: '#edDue',
  clientId: '#edClient',
  buyerReference: '#edBuyerRef',
  taxRate: '#edTax',
  items: '#ln0-name',
};

function docTarget(d, rest) {
  const hash = `#/${typePath(kind(d.type))}/${d.id}/edit`;
  const line = /^items\.(\d+)\.(\w+)$/.exec(rest);
  let focus = DOC_FIELDS[rest] || null;
  if (line) focus = line[2] === 'taxRate' ? `#ln${line[1]}-trate` : `#ln${line[1]}-name`;
  return focus ? { place: 'doc', hash, focus } : null;
}

// Where the user fills in `field` (a path the export check names) for document `d`, whose
// client record is `clientLive` while it exists: { place, hash, focus, form } with `place`
// 'settings', 'client' or 'doc', the address of the screen, the selector of the control there
// and the form to open first; null when no screen holds the field. A client that was deleted
// cannot be edited: its fields lead to the choice of client in the editor.
export function fixTarget(field, d, clientLive) {
  const f = String(field);
  if (f.startsWith('settings.')) {
    return { place: 'settings', hash: '#/settings', focus: '#set-' + f.slice(9).replace(/\./g, '-'), form: '' };
  }
  if (f.startsWith('client.')) {
    if (!clientLive) return { ...docTarget(d, 'clientId'), form: '' };
    return { place: 'client', hash: `#/clients/${clientLive.id}`, focus: `#modalCard [name="${f.slice(7)}"]`, form: 'client' };
  }
  if (f.startsWith('doc.')) {
    const t = docTarget(d, f.slice(4));
    return t && { ...t, form: '' };
  }
  return null;
}

// Headings of the list of missing things, by where they are filled in.
function placeHeading(place, d, client) {
  if (place === 'settings') return 'In Settings';
  if (place === 'client') return html`On the client <b>${text(client && client.name).trim() || 'without a name'}</b>`;
  if (place === 'doc') return `On this ${docLabel(state.db, kind(d.type)).toLowerCase()}`;
  return 'Besides';
}

function checkHTML(d, client, targets, problems, format) {
  const fmt = FORMATS.find((f) => f.id === format);
  const label = docLabel(state.db, kind(d.type)).toLowerCase();
  if (problems.length === 0) {
    return html`<p class="einv-ready">Nothing is missing: this ${label} can go out as ${fmt.label}.</p>`;
  }
  const places = ['settings', 'client', 'doc', null];
  const groups = places
    .map((place) => ({ place, items: problems.map((p, i) => ({ p, i })).filter(({ i }) => (targets[i] ? targets[i].place : null) === place) }))
    .filter((g) => g.items.length > 0);
  const n = problems.length;
  return html`<p class="einv-lead">${fmt.label} needs ${n === 1 ? 'one more thing' : `${n} more things`} before this ${label} can go out. Select one to go to its field.</p>
${groups.map(
  (g) => html`<h3 class="einv-place">${placeHeading(g.place, d, client)}</h3><ul class="einv-missing">${g.items.map(({ p, i }) =>
    targets[i]
      ? html`<li><button type="button" class="link" data-act="fix" data-i="${i}">${p.message}</button></li>`
      : html`<li>${p.message}</li>`,
  )}</ul>`,
)}`;
}

// Opens the dialog for document `drawn`. Each step looks the document up again, as the data may
// have changed since it was drawn.
export function einvoiceModal(drawn) {
  const k = kind(drawn.type);
  const id = drawn.id;
  const live = () => findDoc(state.db, k, id);
  let format = preferredFormat(state.db.settings);
  let targets = [];

  const check = () => {
    const d = live();
    if (!d) return null;
    const client = docClient(state.db, d);
    const problems = exportCheck(state.db, client, d, format);
    const liveClient = d.clientId ? clientById(state.db, d.clientId) : undefined;
    targets = problems.map((p) => fixTarget(p.field, d, liveClient));
    return { d, client, problems };
  };

  const draw = () => {
    const form = document.querySelector('#modalCard form.einv');
    const r = check();
    if (!form || !r) return;
    form.querySelector('#einvAbout').textContent = ABOUT[format] || '';
    form.querySelector('#einvCheck').innerHTML = String(checkHTML(r.d, r.client, targets, r.problems, format));
    form.querySelector('#einvGo').disabled = r.problems.length > 0;
  };

  const remember = () => {
    if (state.db.settings.einvoiceFormat === format) return;
    state.db.settings.einvoiceFormat = format;
    save();
  };

  const label = docLabel(state.db, k);
  openModal(
    html`<form class="einv"><h2>Download e-invoice — ${label} ${drawn.number}</h2>
<div class="field"><label class="cap" for="einvFormat">Format</label><select id="einvFormat" name="format" aria-describedby="einvAbout">${FORMATS.map(
      (f) => html`<option value="${f.id}"${f.id === format ? html` selected` : ''}>${f.label}</option>`,
    )}</select><div class="hint" id="einvAbout"></div></div>
<div id="einvCheck" class="einv-check" aria-live="polite"></div>
<div class="btns"><button type="button" data-act="cancel">Cancel</button><button type="submit" class="primary" id="einvGo">Download XML</button></div>
</form>`,
    {
      actions: {
        cancel: () => closeModal(),
        fix: ({ i }) => {
          const t = targets[Number(i)];
          if (!t) return;
          closeModal();
          leadTo(t.hash, t);
        },
      },
      submit: () => {
        const d = live();
        if (!d) {
          closeModal();
          return toast(`This ${label.toLowerCase()} no longer exists`);
        }
        const r = einvoiceXml(state.db, docClient(state.db, d), d, format);
        // Something changed since the list was drawn: show what is missing now.
        if (r.problems) return draw();
        remember();
        download(r.fileName, r.xml, r.mimeType);
        closeModal();
        toast(`Downloaded ${r.fileName}`);
      },
    },
  );
  const select = document.getElementById('einvFormat');
  select.addEventListener('change', () => {
    format = select.value;
    remember();
    draw();
  });
  draw();
}
