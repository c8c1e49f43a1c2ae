// The order of the document lists: newest first by date, then by creation time. Keys in the
// stored shape are compared by character code, anything else through the collator; both must
// give the collator's order.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { newestFirst } from '../js/screens/documents/list.js';

const byCollator = (docs) => {
  const coll = new Intl.Collator();
  const key = (d) => String(d.date ?? '') + String(d.createdAt ?? '');
  return docs.slice().sort((a, b) => coll.compare(key(b), key(a)));
};

test('stored dates and times sort as the collator sorts them, ties keeping their order', () => {
  const docs = [
    { id: 'a', date: '2024-05-01', createdAt: '2024-05-01T09:00:00.000Z' },
    { id: 'b', date: '2024-05-01', createdAt: '2024-05-01T09:00:00Z' },
    { id: 'c', date: '2024-05-01' },
    { id: 'd', date: '2024-05-01', createdAt: '2024-05-01T09:00:00.5Z' },
    { id: 'e', date: '2023-12-31', createdAt: '2024-01-02T00:00:00.000Z' },
    { id: 'f', date: '2024-05-01', createdAt: '2024-05-01T10:00:00.000Z' },
    { id: 'g', date: '2024-05-01' },
    { id: 'h', date: '2025-01-01', createdAt: '2024-05-01T09:00:00.000Z' },
  ];
  const ids = (list) => list.map((d) => d.id);
  assert.deepEqual(ids(newestFirst(docs)), ['h', 'f', 'b', 'd', 'a', 'c', 'g', 'e']);
  assert.deepEqual(ids(newestFirst(docs)), ids(byCollator(docs)));
  // Any other text goes to the collator, which orders letters regardless of case.
  const odd = [...docs, { id: 'x', date: 'b' }, { id: 'y', date: 'B' }, { id: 'z', date: 'a' }, { id: 'w' }];
  assert.deepEqual(ids(newestFirst(odd)), ids(byCollator(odd)));
});
