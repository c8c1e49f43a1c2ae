// Business folders as rules of data: the folder name suggested for a business, and what a
// chosen folder's data means for keeping a business there.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { normalize, normalizeStore } from '../js/foundation/schema.js';
import { safeName, suggestedFolder, folderVerdict, businessIn, folderContent } from '../js/foundation/bizfolders.js';

const business = (id, name) => normalize({ id, settings: { business: { name } } });

test('a safe folder name: unsafe characters become one hyphen per run, spaces fold, 60 characters at most', () => {
  const rows = [
    ['Acme: Design/Print', 'Acme- Design-Print'],
    ['a\\b*c?d"e<f>g|h', 'a-b-c-d-e-f-g-h'],
    ['a:/\\b', 'a-b'],
    ['  Two   words\there  ', 'Two words here'],
    ['', 'Business'],
    [null, 'Business'],
    ['x'.repeat(70), 'x'.repeat(60)],
  ];
  for (const [input, want] of rows) assert.equal(safeName(input), want, String(input));
  assert.equal(suggestedFolder(business('b1', 'Acme: Design/Print')), 'Invoicing - Acme- Design-Print');
  assert.equal(suggestedFolder(business('b1', '')), 'Invoicing - Untitled business');
});

test('a folder\'s data: empty, this business alone, other data, or this business mixed with others', () => {
  const own = normalizeStore(folderContent(business('b1', 'Acme')));
  const rows = [
    ['no data file', null, 'empty'],
    ['this business alone', own, 'this'],
    ['this business, saved by a newer version', { ...folderContent(business('b1', 'Acme')), version: 3 }, 'newer'],
    ['another business', normalizeStore(folderContent(business('b2', 'Beta'))), 'other'],
    ['a main data file with this and another', normalizeStore({ businesses: [business('b1', 'Acme'), business('b2', 'Beta')] }), 'mixed'],
    [
      'a main data file keeping others in their own folders',
      normalizeStore({ settings: { locations: { b9: { name: 'Far', paths: {} } } }, businesses: [business('b1', 'Acme')] }),
      'mixed',
    ],
  ];
  for (const [what, there, want] of rows) assert.equal(folderVerdict(there, 'b1'), want, what);
  assert.equal(businessIn(own, 'b1').id, 'b1');
  assert.equal(businessIn(own, 'b2'), null);
});
