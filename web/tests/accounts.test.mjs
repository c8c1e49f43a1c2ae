// Tests of the client and saved-item records: adding, editing (also after a merge replaced or
// removed the record the form was opened with) and deleting.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { saveClient, deleteClient, saveItem, deleteItem } from '../js/model/accounts.js';

const business = (lists = {}) => ({ id: 'b', settings: {}, ...lists });

test('a new client or item is added with an id of its own', () => {
  const b = business();
  const { client } = saveClient(b, null, { name: 'Acme', email: 'a@x' });
  const { item } = saveItem(b, null, { name: 'Hosting', rate: 40 });
  assert.deepEqual(b.clients, [client]);
  assert.deepEqual(b.items, [item]);
  assert.match(client.id, /^[0-9a-z]+$/);
  assert.match(client.createdAt, /^\d{4}-\d\d-\d\dT/);
  assert.notEqual(item.id, client.id);
  assert.equal('createdAt' in item, false);
});

test('an edit lands on the record the business holds now, and puts back one deleted meanwhile', () => {
  const cases = [
    // [name, save, key, the record the form was opened with, the business's list then]
    ['client as opened', saveClient, 'clients', { id: 'c1', name: 'Old' }, (opened) => [opened]],
    ['client replaced by a merge', saveClient, 'clients', { id: 'c1', name: 'Old' }, () => [{ id: 'c1', name: 'New?', phone: '1' }]],
    ['client deleted meanwhile', saveClient, 'clients', { id: 'c1', name: 'Old' }, () => []],
    ['item replaced by a merge', saveItem, 'items', { id: 'i1', name: 'Old' }, () => [{ id: 'i1', name: 'Merged', unit: 'h' }]],
    ['item deleted meanwhile', saveItem, 'items', { id: 'i1', name: 'Old' }, () => [{ id: 'other', name: 'Other' }]],
  ];
  for (const [name, save, key, opened, now] of cases) {
    const list = now(opened);
    const held = list.find((r) => r.id === opened.id);
    const b = business({ [key]: list });
    const r = save(b, opened, { name: 'New' });
    const rec = r.client || r.item;
    assert.equal(rec, held || opened, name);
    assert.equal(rec.name, 'New', name);
    assert.equal(b[key].filter((x) => x.id === opened.id).length, 1, `${name}: held once`);
    if (held) assert.deepEqual({ ...rec, name: 'x' }, { ...held, name: 'x' }, `${name}: merged fields kept`);
  }
});

test('deleting removes only that record and says whether there was one', () => {
  const b = business({ clients: [{ id: 'c1' }, { id: 'c2' }], items: [{ id: 'i1' }] });
  assert.deepEqual(deleteClient(b, 'c1'), { removed: true });
  assert.deepEqual(deleteClient(b, 'c1'), { removed: false });
  assert.deepEqual(b.clients, [{ id: 'c2' }]);
  assert.deepEqual(deleteItem(b, 'i1'), { removed: true });
  assert.deepEqual(b.items, []);
  assert.deepEqual(deleteItem(business(), 'x'), { removed: false }, 'a business without the list');
});
