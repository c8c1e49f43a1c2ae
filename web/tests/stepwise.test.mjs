import { test, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { pacing, stringifyInSteps } from '../js/foundation/stepwise.js';
import { makeBusiness, makeDataFile, makeInvoice, makeClient } from './factories.mjs';

const usual = { ...pacing };
afterEach(() => Object.assign(pacing, usual));

// Every piece a step of its own, counting the pauses.
function everyPiece() {
  const seen = { pauses: 0 };
  pacing.stepMs = 0;
  pacing.pause = async () => {
    seen.pauses++;
  };
  return seen;
}

const withProto = {};
Object.defineProperty(withProto, '__proto__', { value: { a: 1 }, enumerable: true, configurable: true, writable: true });

test('text made in steps is exactly what JSON.stringify makes, and its Blobs are that text less the last brace', async () => {
  const cases = [
    ['a data file', makeDataFile([makeBusiness({ clients: [makeClient()], invoices: [makeInvoice(), makeInvoice()] })])],
    ['an empty object', {}],
    ['values JSON leaves out or writes as null', { a: undefined, f() {}, s: Symbol('s'), list: [undefined, () => 1, NaN, -0, Infinity], n: null }],
    ['dates and other toJSON values', { when: new Date(Date.UTC(2024, 4, 15)), deep: { deeper: { deepest: { d: new Date(0) } } } }],
    ['a sparse list', { list: [1, , 3] }], // eslint-disable-line no-sparse-arrays
    ['keys that need escaping, and text beyond ASCII', { 'a"b\\c\n': 'é ✓ \u2028 😀', '': [[[[['deep']]]]] }],
    ['a "__proto__" key of its own', withProto],
  ];
  for (const [name, value] of cases) {
    const seen = everyPiece();
    const made = await stringifyInSteps(value);
    assert.equal(made.text, JSON.stringify(value), name);
    const body = await new Blob([...made.blobs, '}']).text();
    assert.equal(body, made.text, name);
    if (name === 'a data file') assert.ok(seen.pauses > 10, 'a data file is made in many steps');
  }
});

test('a large text goes into many Blobs, each ending where a piece ends, so no character beyond ASCII is cut', async () => {
  // About two million characters of records whose text is mostly characters of two UTF-16
  // units: a Blob cut inside one would hold a broken half in place of it.
  const note = '😀é'.repeat(300);
  const clients = Array.from({ length: 3000 }, (_, i) => makeClient({ id: 'c' + i, notes: note }));
  const value = makeDataFile([makeBusiness({ clients })]);
  const made = await stringifyInSteps(value);
  assert.equal(made.text, JSON.stringify(value));
  assert.ok(made.blobs.length > 4, `${made.blobs.length} Blobs`);
  assert.equal(await new Blob([...made.blobs, '}']).text(), made.text);
});

test('a change between two steps drops the text: the answer is null', async () => {
  everyPiece();
  let changed = false;
  const value = makeDataFile([makeBusiness({ invoices: [makeInvoice(), makeInvoice()] })]);
  pacing.pause = async () => {
    changed = true;
  };
  assert.equal(await stringifyInSteps(value, { stale: () => changed }), null);
});
