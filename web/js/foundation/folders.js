// Pure helpers of the data-folder dialogs: a one-line summary of a store's content, the data a
// folder check found, and whether a business is blank. None of them touches the DOM or the
// storage; the screens ask the host and show the results.
import { html } from './html.js';
import { fdatetime, plural } from './display.js';
import { normalizeStore, NewerFileError } from './schema.js';
import { bizName } from './store.js';
import { isRecord } from './util.js';

const count = (list) => (Array.isArray(list) ? list.length : 0);

// "3 businesses (Acme, Beta, Gamma), 1 kept in its own folder", or, with every business in the
// file itself, "1 business (Acme) · 12 invoices · 1 client, last saved <when> on <computer>".
export function storeSummary(s) {
  const businesses = s && Array.isArray(s.businesses) ? s.businesses.filter(isRecord) : [];
  const locs = s && isRecord(s.settings) && isRecord(s.settings.locations) ? s.settings.locations : {};
  // A business kept in a folder of its own stays there whatever happens to this file, whether
  // this store holds its records (memory does) or only its location (a file does).
  const inFile = businesses.filter((b) => !Object.hasOwn(locs, b.id));
  const byId = new Map(businesses.map((b) => [b.id, b]));
  const elsewhere = Object.entries(locs).map(([id, loc]) =>
    byId.has(id) ? bizName(byId.get(id)) : isRecord(loc) && loc.name ? String(loc.name) : 'Untitled business',
  );
  const names = [...inFile.map(bizName), ...elsewhere].join(', ');
  const all = inFile.length + elsewhere.length;
  const head = plural(all, 'business', 'businesses') + ' (' + names + ')';
  if (elsewhere.length > 0) {
    const n = elsewhere.length;
    return html`${head}, ${n} ${n === 1 ? 'kept in its own folder' : 'kept in their own folders'}`;
  }
  let invoices = 0;
  let clients = 0;
  for (const b of inFile) {
    invoices += count(b.invoices);
    clients += count(b.clients);
  }
  const meta = s && isRecord(s.meta) ? s.meta : {};
  const saved = meta.savedAt ? ', last saved ' + fdatetime(meta.savedAt) + (meta.savedBy ? ' on ' + meta.savedBy : '') : '';
  return html`${head} · ${plural(invoices, 'invoice', 'invoices')} · ${plural(clients, 'client', 'clients')}${saved}`;
}

// The store a folder check answered with, or null when the folder holds no readable data: a
// data file that is not JSON counts as none, so the user is offered a plain move.
export function folderData(answer) {
  if (!isRecord(answer) || !answer.exists || typeof answer.data !== 'string') return null;
  try {
    return normalizeStore(JSON.parse(answer.data));
  } catch (err) {
    // A newer page's file is data all the same, left as it is: taken for none, the folder would
    // be offered for a plain move that writes over it.
    if (err instanceof NewerFileError) return JSON.parse(answer.data);
    return null;
  }
}

// A business nobody has started: no name and nothing in any list. A fresh install holds one.
export function isBlank(b) {
  const name = isRecord(b) && isRecord(b.settings) && isRecord(b.settings.business) ? b.settings.business.name : '';
  if (name) return false;
  return ['clients', 'items', 'invoices', 'estimates', 'credits'].every((k) => count(b[k]) === 0);
}
