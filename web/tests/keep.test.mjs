// Figures kept for a screen between visits: reused while nothing changed, worked out again
// after an edit, a read of the files (a merge or a remote change) and a switch of business.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mock } from 'node:test';
import { state } from '../js/foundation/state.js';
import { readAll, useStore } from '../js/foundation/store.js';
import { adoptAll, save } from '../js/sync/files.js';
import { keptUntilChange } from '../js/screens/keep.js';
import { fakeDisk, resetState } from './fake-disk.mjs';
import { makeBusiness, makeDataFile } from './factories.mjs';

// save() only schedules its write; the clock never moves, so no write runs.
before(() => mock.timers.enable({ apis: ['setTimeout'] }));
after(() => mock.timers.reset());

test('kept rows are reused until an edit, a read of the files or a switch of business', async () => {
  resetState();
  fakeDisk({
    '': makeDataFile([makeBusiness(), makeBusiness({ id: 'b2', settings: { business: { name: 'Studio' } } })]),
  });
  adoptAll(await readAll());
  let made = 0;
  const rows = () => keptUntilChange('test', () => ({ n: ++made, db: state.db.id }));

  const first = rows();
  assert.equal(rows(), first, 'nothing changed: the same rows');
  const changes = [
    ['an edit', () => save()],
    ['a read of the files', async () => adoptAll(await readAll())],
    ['a switch of business', () => {
      state.store.settings.activeBusiness = state.db.id === 'b1' ? 'b2' : 'b1';
      useStore(state.store);
    }],
  ];
  let last = first;
  for (const [why, change] of changes) {
    await change();
    const now = rows();
    assert.notEqual(now, last, why);
    assert.equal(rows(), now, `${why}: kept again afterwards`);
    last = now;
  }
  assert.equal(last.db, 'b2');
  assert.equal(made, 4);
});
