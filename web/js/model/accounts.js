// Clients and saved items of a business: adding, editing and deleting them. Like the document
// actions, each takes the business and the values, changes the records and returns what
// happened; the screen asks, saves, tells and routes.
import { newRecord } from '../foundation/records.js';

// The list under `key`; a business that was never normalised gets one, so an added record is
// not lost.
function listOf(biz, key) {
  if (!Array.isArray(biz[key])) biz[key] = [];
  return biz[key];
}

export function clients(biz) {
  return listOf(biz, 'clients');
}

export function items(biz) {
  return listOf(biz, 'items');
}

// Writes the values into the record the business holds now under `rec`'s id: a merge of
// another computer's changes may have replaced it while the form was open. One deleted
// meanwhile is put back rather than losing what was just typed.
function update(list, rec, values) {
  const live = (rec.id && list.find((x) => x && x.id === rec.id)) || rec;
  Object.assign(live, values);
  if (!list.includes(live)) list.push(live);
  return live;
}

// The form's values stored into `rec` (the record the form was opened with) or, without one,
// as a new record of `kind`. Answers the record the list now holds.
function store(list, kind, rec, values) {
  if (rec) return update(list, rec, values);
  const made = newRecord(kind, values);
  list.push(made);
  return made;
}

function remove(list, id) {
  const at = list.findIndex((x) => x && x.id === id);
  if (at >= 0) list.splice(at, 1);
  return { removed: at >= 0 };
}

// Stores the client form's values: into `c` (the client the form was opened with) or, without
// one, as a new client. Returns { client }, the record the business now holds.
export function saveClient(biz, c, values) {
  return { client: store(clients(biz), 'client', c, values) };
}

// Removes the client. Documents keep their clientId and their copy of the client and show
// that from then on. Returns { removed }.
export function deleteClient(biz, id) {
  return remove(clients(biz), id);
}

// Stores the item form's values, as saveClient does. Returns { item }.
export function saveItem(biz, it, values) {
  return { item: store(items(biz), 'item', it, values) };
}

export function deleteItem(biz, id) {
  return remove(items(biz), id);
}
