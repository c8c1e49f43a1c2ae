// Tests of the client and saved-item records: adding, editing (also after a merge replaced or
// removed the record the form was opened with) and deleting.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { saveClient, deleteClient, saveItem, deleteItem } from '../js/model/accounts.js';
import { makeBusiness, makeClient, makeItem } from './factories.mjs';

// A business whose lists were never made: adding and deleting make do without them.
const bare = () => ({ id: 'b', settings: {} });

test('a new client or item is added with an id of its own', () => {
  const b = bare();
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
    ['client as opened', saveClient, 'clients', makeClient({ name: 'Old' }), (opened) => [opened]],
    [
      'client replaced by a merge',
      saveClient,
      'clients',
      makeClient({ name: 'Old' }),
      () => [makeClient({ name: 'New?', phone: '1' })],
    ],
    ['client deleted meanwhile', saveClient, 'clients', makeClient({ name: 'Old' }), () => []],
    [
      'item replaced by a merge',
      saveItem,
      'items',
      makeItem({ id: 'i1', name: 'Old' }),
      () => [makeItem({ id: 'i1', name: 'Merged', unit: 'h' })],
    ],
    [
      'item deleted meanwhile',
      saveItem,
      'items',
      makeItem({ id: 'i1', name: 'Old' }),
      () => [makeItem({ id: 'other', name: 'Other' })],
    ],
  ];
  for (const [name, save, key, opened, now] of cases) {
    const list = now(opened);
    const held = list.find((r) => r.id === opened.id);
    const b = makeBusiness({ id: 'b', settings: {}, [key]: list });
    const r = save(b, opened, { name: 'New' });
    const rec = r.client || r.item;
    assert.equal(rec, held || opened, name);
    assert.equal(rec.name, 'New', name);
    assert.equal(b[key].filter((x) => x.id === opened.id).length, 1, `${name}: held once`);
    if (held) assert.deepEqual({ ...rec, name: 'x' }, { ...held, name: 'x' }, `${name}: merged fields kept`);
  }
});

test('deleting removes only that record and says whether there was one', () => {
  const c2 = makeClient({ id: 'c2' });
  const clients = [makeClient({ id: 'c1' }), c2];
  const b = makeBusiness({ id: 'b', settings: {}, clients, items: [makeItem({ id: 'i1' })] });
  assert.deepEqual(deleteClient(b, 'c1'), { removed: true });
  assert.deepEqual(deleteClient(b, 'c1'), { removed: false });
  assert.deepEqual(b.clients, [c2]);
  assert.deepEqual(deleteItem(b, 'i1'), { removed: true });
  assert.deepEqual(b.items, []);
  assert.deepEqual(deleteItem(bare(), 'x'), { removed: false }, 'a business without the list');
});
