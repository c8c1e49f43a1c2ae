// Tests of the printed face's text, the e-mail templates and the mail link, run in Node
// against a small business fixture.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { state } from '../js/foundation/state.js';
import { fmtTemplate, mailtoHref, renderDocHTML, printTitle } from '../js/screens/documents/print.js';
import { makeBusiness, makeClient, makeLine, makePayment, makeInvoice, makeEstimate, makeCredit } from './factories.mjs';

function makeDb(settings = {}) {
  return makeBusiness({
    settings: {
      currency: 'USD',
      locale: 'en-US',
      estimateLabel: 'Quote',
      taxLabel: 'VAT',
      business: { name: 'Acme Works', email: 'bill@acme.test' },
      ...settings,
    },
    clients: [
      makeClient({ name: 'Globex', contact: 'Hank', email: 'hank@globex.test' }),
      makeClient({ id: 'c2', name: 'Initech' }),
    ],
  });
}

// The document the tests print, of the kind `type`: two hours of design on 5 March,
// numbered INV-0007 whatever its kind.
const KINDS = { invoice: makeInvoice, estimate: makeEstimate, credit: makeCredit };
function makeDoc({ type = 'invoice', ...over } = {}) {
  const own = type === 'invoice' ? { dueDate: '2024-04-04' } : {};
  const design = makeLine({ name: 'Design', qty: 2, rate: 50 });
  return KINDS[type]({ id: 'd1', number: 'INV-0007', date: '2024-03-05', items: [design], ...own, ...over });
}

function withDb(settings) {
  state.db = makeDb(settings);
  return state.db;
}

test('fmtTemplate fills each placeholder for each kind', () => {
  withDb();
  const all = '{number}|{client}|{total}|{balance}|{due}|{business}|{doctype}|{date}';
  const cases = [
    {
      name: 'invoice with a payment, greeted by its contact person',
      d: makeDoc({ payments: [makePayment({ id: 'p', amount: 30 })] }),
      want: 'INV-0007|Hank|$100.00|$70.00|Apr 4, 2024|Acme Works|invoice|Mar 5, 2024',
    },
    {
      name: 'estimate under its own label, due is the valid-until date',
      d: makeDoc({ type: 'estimate', number: 'Q-1', clientId: 'c2', validUntil: '2024-04-05' }),
      want: 'Q-1|Initech|$100.00|$100.00|Apr 5, 2024|Acme Works|quote|Mar 5, 2024',
    },
    {
      name: 'credit note without a client: empty client and due',
      // A due date left on a credit note is not one it shows.
      d: makeDoc({ type: 'credit', number: 'CN-1', clientId: '', invoiceId: '', dueDate: '2024-04-04' }),
      want: 'CN-1||$100.00|$100.00||Acme Works|credit note|Mar 5, 2024',
    },
  ];
  for (const c of cases) assert.equal(fmtTemplate(all, c.d), c.want, c.name);
});

test('fmtTemplate keeps what is not a placeholder and never fills a value twice', () => {
  withDb();
  const d = makeDoc();
  const cases = [
    ['Hi {name}, see {Number} and {NUMBER}', 'Hi {name}, see {Number} and {NUMBER}'],
    ['No placeholders at all.\n', 'No placeholders at all.\n'],
    ['{ number } {number', '{ number } {number'],
    ['{{number}}', '{INV-0007}'],
    [undefined, ''],
    [null, ''],
  ];
  for (const [tpl, want] of cases) assert.equal(fmtTemplate(tpl, d), want, String(tpl));

  // A client whose name is itself a placeholder is inserted as plain text.
  state.db.clients.push(makeClient({ id: 'c9', name: '{total} {business}' }));
  assert.equal(fmtTemplate('Dear {client}', makeDoc({ clientId: 'c9' })), 'Dear {total} {business}');
});

test('fmtTemplate uses the saved client copy once the client is deleted', () => {
  withDb();
  const d = makeDoc({ clientId: 'gone', client: makeClient({ id: 'gone', name: 'Old Co' }) });
  assert.equal(fmtTemplate('{client}', d), 'Old Co');
});

test('mailtoHref percent-encodes address, subject and body as URI components', () => {
  assert.equal(
    mailtoHref('hank@globex.test', 'Invoice INV-0007 from Acme & Co', 'Hi Hank,\n\nTotal: $100.00\r\nThanks'),
    'mailto:hank%40globex.test?subject=Invoice%20INV-0007%20from%20Acme%20%26%20Co' +
      '&body=Hi%20Hank%2C%0A%0ATotal%3A%20%24100.00%0D%0AThanks',
  );
  // The unreserved marks pass as they are; other characters become their UTF-8 bytes.
  assert.equal(mailtoHref('', "-_.!~*'()", 'é?=#'), "mailto:?subject=-_.!~*'()&body=%C3%A9%3F%3D%23");
  // Half of a surrogate pair (a cut emoji) does not stop the draft.
  assert.equal(mailtoHref('', 'x\uD83D', 'y'), 'mailto:?subject=x%EF%BF%BD&body=y');
});

// The text of an element's content in the rendered markup, tags removed.
const textOf = (markup) => String(markup).replace(/<[^>]*>/g, ' ').replace(/\s+/g, ' ');

test('renderDocHTML stamps PAID only on an invoice paid in full', () => {
  withDb();
  const cases = [
    ['paid invoice', makeDoc({ payments: [makePayment({ id: 'p', amount: 100 })] }), true],
    ['overpaid invoice', makeDoc({ payments: [makePayment({ id: 'p', amount: 120 })] }), true],
    ['part-paid invoice', makeDoc({ payments: [makePayment({ id: 'p', amount: 40 })] }), false],
    ['unpaid invoice', makeDoc(), false],
    ['overdue invoice', makeDoc({ dueDate: '2000-01-01' }), false],
    ['estimate', makeDoc({ type: 'estimate', status: 'accepted' }), false],
    ['applied credit note', makeDoc({ type: 'credit', invoiceId: '' }), false],
  ];
  for (const [name, d, stamped] of cases) {
    assert.equal(String(renderDocHTML(d)).includes('class="stamp"'), stamped, name);
  }
});

test('renderDocHTML head rows and totals rows follow the document', () => {
  const db = withDb();
  db.invoices.push(makeDoc({ id: 'i1', number: 'INV-0001' }));

  const receipt = textOf(renderDocHTML(makeDoc({ termsDays: 0, dueDate: '2024-03-05' })));
  assert.match(receipt, /Due date On receipt/);
  assert.match(receipt, /Balance due \$100\.00/); // head row even without payments
  assert.doesNotMatch(receipt, /Paid/);
  assert.doesNotMatch(receipt, /Discount|VAT|Shipping/);

  const full = textOf(
    renderDocHTML(
      makeDoc({
        items: [
          makeLine({ id: 'a', name: 'Design', qty: 2, rate: 50 }),
          makeLine({ id: 'b', name: 'Hosting', qty: 1, rate: 100, taxable: false }),
        ],
        discountValue: 10,
        taxRate: 15,
        shipping: 20,
        payments: [makePayment({ id: 'p', amount: 13.5 })],
      }),
    ),
  );
  assert.match(
    full,
    /Subtotal \$200\.00 Discount \(10%\) -\$20\.00 VAT \(15%\) \$13\.50 Shipping \$20\.00 Total \$213\.50 Paid -\$13\.50 Balance due \$200\.00/,
  );

  const fixed = textOf(renderDocHTML(makeDoc({ discountType: 'amt', discountValue: 5 })));
  assert.match(fixed, /Discount -\$5\.00/);

  const credit = (invoiceId) => textOf(renderDocHTML(makeDoc({ type: 'credit', invoiceId })));
  assert.match(credit('i1'), /Credited invoice INV-0001 Credit total \$100\.00/);
  assert.doesNotMatch(credit('deleted'), /Credited invoice/);
  assert.match(credit(''), /Total credit \$100\.00/);
});

test('renderDocHTML leaves out blank lines and says "No items" when none is left', () => {
  withDb();
  const onlyQty = [makeLine({ id: 'l', name: '', qty: 4, rate: 0 })];
  assert.match(textOf(renderDocHTML(makeDoc({ items: onlyQty }))), /No items/);
  assert.match(textOf(renderDocHTML(makeDoc({ items: [] }))), /No items/);
  const mixed = [...onlyQty, makeLine({ id: 'm', name: '', description: 'Travel', qty: '1.5', rate: '1200' })];
  const out = textOf(renderDocHTML(makeDoc({ items: mixed })));
  assert.doesNotMatch(out, /No items/);
  assert.match(out, /Travel 1\.5 \$1,200\.00 \$1,800\.00/); // the quantity is a plain number
});

test('renderDocHTML writes quantities in the business number format, like its amounts', () => {
  withDb({ currency: 'EUR', locale: 'de-DE' });
  const items = [
    makeLine({ id: 'a', name: 'Beratung', qty: 2.5, rate: 493.824 }),
    makeLine({ id: 'b', name: 'Kabel', qty: 1250, rate: 0.1 }),
  ];
  const out = textOf(renderDocHTML(makeDoc({ items }))).replace(/\s+/g, ' ');
  assert.match(out, /Beratung 2,5 493,82 € 1\.234,56 €/);
  assert.match(out, /Kabel 1\.250 0,10 € 125,00 €/);
});

test('renderDocHTML shows record text as text, and only plain colours and image data', () => {
  withDb({
    accentColor: 'red; background: url(https://x.test/)',
    logo: 'https://x.test/logo.png',
    business: { name: '<img src=x onerror=alert(1)>' },
  });
  const out = String(
    renderDocHTML(makeDoc({ notes: '<script>alert(1)</script>', client: undefined, clientId: '' })),
  );
  assert.doesNotMatch(out, /<script>|<img src=x/);
  assert.match(out, /&lt;script&gt;/);
  assert.match(out, /--doc-accent: #2f6fed/);
  assert.doesNotMatch(out, /x\.test/);
  assert.match(textOf(out), /Bill to —/);
});

test('printTitle names the kind, the number and the client when there is one', () => {
  withDb();
  assert.equal(printTitle(makeDoc()), 'Invoice INV-0007 - Globex');
  assert.equal(printTitle(makeDoc({ type: 'estimate', clientId: '' })), 'Quote INV-0007');
});

// Lines of 100 each: at the document's 19 %, at 7 % of their own, exempt, and left to the
// business's usual category.
const at19 = makeLine({ id: 'a', name: 'Design', rate: 100 });
const at7 = makeLine({ id: 'b', name: 'Guide', rate: 100, taxRate: 7 });
const exempt = makeLine({ id: 'c', name: 'Care', rate: 100, taxable: false, taxCategory: 'exempt' });
const usual = makeLine({ id: 'd', name: 'Parcel', rate: 100, taxable: false });

test('renderDocHTML breaks the tax down by group when the lines are taxed unlike', () => {
  withDb({ exemptReason: 'Exempt under Article 132' });
  const out = textOf(renderDocHTML(makeDoc({ taxRate: 19, items: [at19, at7, exempt, usual] })));
  assert.match(
    out,
    / VAT rate Net VAT 19% \$100\.00 \$19\.00 7% \$100\.00 \$7\.00 Exempt \$100\.00 \$0\.00 Exempt under Article 132 Zero-rated \$100\.00 \$0\.00 /,
  );
  // Each line's rate or category in the line table; the totals name no single rate.
  assert.match(out, /Design 1 \$100\.00 19% \$100\.00 Guide 1 \$100\.00 7% \$100\.00 Care 1 \$100\.00 Exempt \$100\.00 Parcel 1 \$100\.00 0% \$100\.00/);
  assert.match(out, / VAT \$26\.00 Total \$426\.00/);
});

test('renderDocHTML shows no breakdown and no rate column where the lines are taxed alike or no tax is charged', () => {
  const rows = [
    // [case, settings, document]
    ['one rate', {}, makeDoc({ taxRate: 19, items: [at19, { ...at7, taxRate: 19 }] })],
    ['no tax, untaxed lines never named', {}, makeDoc({ taxRate: 0, items: [at19, usual] })],
  ];
  for (const [name, settings, d] of rows) {
    withDb(settings);
    const out = String(renderDocHTML(d));
    assert.doesNotMatch(out, /doc-taxes|col-tax/, name);
  }
  // A single taxed rate is named in the totals, the line's own when it has one.
  withDb();
  assert.match(textOf(renderDocHTML(makeDoc({ taxRate: 19, items: [at7] }))), / VAT \(7%\) \$7\.00 /);
  assert.match(textOf(renderDocHTML(makeDoc({ taxRate: 15, items: [at19, usual] }))), / VAT \(15%\) \$15\.00 /);
});

test('untaxed groups are worded in the business\'s own name for its tax', () => {
  const rows = [
    // [tax label, wording of a line outside the scope]
    ['VAT', 'Outside the scope of VAT'],
    ['Tax', 'Outside the scope of tax'],
    ['Sales tax', 'Outside the scope of sales tax'],
    ['MwSt', 'Outside the scope of MwSt'],
    ['', 'Outside the scope of tax'],
  ];
  for (const [taxLabel, want] of rows) {
    withDb({ taxLabel, untaxedCategory: 'outside' });
    const out = textOf(renderDocHTML(makeDoc({ taxRate: 10, items: [at19, usual] })));
    assert.match(out, new RegExp(` ${want} \\$100\\.00 \\$0\\.00 `), taxLabel);
  }
});

test('a reverse-charge document says who accounts for the VAT, under the client\'s VAT number', () => {
  const note = 'Reverse charge: VAT to be accounted for by the recipient (Article 196, Council Directive 2006/112/EC)';
  const db = withDb();
  db.clients.push(makeClient({ id: 'eu', name: 'Müller GmbH', taxId: 'DE123456789', reverseCharge: true }));
  const out = textOf(renderDocHTML(makeDoc({ clientId: 'eu', taxRate: 19, reverseCharge: true, items: [at19, at7] })));
  assert.ok(out.includes(` ${note} Customer VAT number: DE123456789 `), out);
  assert.match(out, / Reverse charge \$200\.00 \$0\.00 /);
  assert.match(out, /Subtotal \$200\.00 Total \$200\.00/);
  // Without a VAT number on file the wording still shows, with no empty number under it.
  const bare = textOf(renderDocHTML(makeDoc({ clientId: 'c2', reverseCharge: true })));
  assert.ok(bare.includes(note));
  assert.doesNotMatch(bare, /Customer VAT number/);
  assert.doesNotMatch(textOf(renderDocHTML(makeDoc({ clientId: 'eu', reverseCharge: false }))), /Reverse charge/);
});
