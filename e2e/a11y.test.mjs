// Every screen, and the dialogs met most often, checked by axe-core against the WCAG 2.0 and
// 2.1 A and AA rules at a desktop width and a phone width, on a business with something on
// every screen. A failure lists each violation with its rule, the elements it found and what
// is wrong with them. A11Y_SHOTS=1 also keeps a screenshot of each screen in
// test-results/a11y/.
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { test, expect } from '@playwright/test';
import { startHost } from './harness.mjs';
import { dataFile, invoice, estimate, credit, payment, openAt } from './records.mjs';
import { isoDay, creditPayment } from './doc-fixtures.mjs';
import { makeClient, makeItem } from '../web/tests/factories.mjs';

const axePath = createRequire(import.meta.url).resolve('axe-core/axe.min.js');
const TAGS = ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa'];
const WIDTHS = [
  { width: 1280, height: 800 },
  { width: 390, height: 844 },
];
const shots = process.env.A11Y_SHOTS ? path.resolve('test-results', 'a11y') : null;

// Dates around today, so paid, open and overdue come out the same whatever day the test runs.
// Between them the documents wear every kind of status pill, and the clients' statements show
// each state of an account.
const applied = credit('k1', 'CN-0001', 'c1', 50, { date: isoDay(-8), invoiceId: 'i2' });
const business = {
  id: 'b1',
  settings: {
    business: { name: 'Acme Works', email: 'billing@acme.test', address: '1 Main St\nSpringfield' },
    paymentInstructions: 'Bank transfer to account 12345',
  },
  clients: [
    makeClient({ id: 'c1', name: 'Globex', email: 'hank@globex.test', address: '9 Oak Road\nCypress Creek' }),
    makeClient({ id: 'c2', name: 'Initech', email: 'bill@initech.test' }),
    makeClient({ id: 'c3', name: 'Umbrella', email: 'ada@umbrella.test' }),
    makeClient({ id: 'c4', name: 'Soylent', email: 'sol@soylent.test' }),
  ],
  items: [
    makeItem({ id: 'it1', name: 'Consulting', rate: 120, unit: 'hour' }),
    makeItem({ id: 'it2', name: 'Website audit', rate: 900, unit: '' }),
  ],
  invoices: [
    invoice('i1', 'INV-0001', 'c1', 1200, { date: isoDay(-60), dueDate: isoDay(-30), payments: [payment('p1', 1200, { date: isoDay(-35) })] }),
    invoice('i2', 'INV-0002', 'c1', 450, {
      date: isoDay(-40),
      dueDate: isoDay(-10),
      payments: [payment('p2', 100, { date: isoDay(-12) }), creditPayment(applied, 50)],
    }),
    invoice('i3', 'INV-0003', 'c2', 800, { date: isoDay(-5), dueDate: isoDay(25), payments: [payment('p3', 200, { date: isoDay(-2) })] }),
    invoice('i4', 'INV-0004', 'c3', 300, { date: isoDay(-90), dueDate: isoDay(-60) }),
    invoice('i5', 'INV-0005', 'c2', 75, { date: isoDay(-1), dueDate: isoDay(29), sent: false }),
    invoice('i6', 'INV-0006', 'c4', 60, { date: isoDay(-30), dueDate: isoDay(0), payments: [payment('p6', 60, { date: isoDay(-25) })] }),
  ],
  estimates: [
    estimate('e1', 'EST-0001', 'c2', 2000, { date: isoDay(-7), validUntil: isoDay(23), status: 'accepted' }),
    estimate('e2', 'EST-0002', 'c3', 640, { date: isoDay(-50), validUntil: isoDay(-20), status: 'declined' }),
    estimate('e3', 'EST-0003', 'c1', 300, { date: isoDay(-3), validUntil: isoDay(27) }),
  ],
  credits: [applied, credit('k2', 'CN-0002', 'c3', 30, { date: isoDay(-4) })],
};

// Each screen with what shows that its content is drawn, and for dialogs the step that opens
// them from that screen.
const screens = [
  { name: 'dashboard', hash: '#/dashboard', ready: (p) => p.locator('.chart .bar').first() },
  {
    name: "a dashboard bar's details",
    hash: '#/dashboard',
    open: (p) => p.locator('.chart .bar:not([title*="Invoiced: $0.00"])').last().click(),
    ready: (p) => p.locator('#dashDetail'),
  },
  { name: 'invoices', hash: '#/invoices', ready: (p) => p.getByText('INV-0004').first() },
  { name: 'estimates', hash: '#/estimates', ready: (p) => p.getByText('EST-0002').first() },
  { name: 'credit notes', hash: '#/credits', ready: (p) => p.getByText('CN-0001').first() },
  { name: 'clients', hash: '#/clients', ready: (p) => p.getByText('Umbrella').first() },
  { name: 'a client', hash: '#/clients/c1', ready: (p) => p.getByText('INV-0002').first() },
  { name: 'items', hash: '#/items', ready: (p) => p.getByText('Website audit').first() },
  { name: 'statements', hash: '#/statements', ready: (p) => p.getByText('Initech').first() },
  { name: 'a statement', hash: '#/clients/c1/statement', ready: (p) => p.getByText('INV-0002').first() },
  { name: 'reports', hash: '#/reports', ready: (p) => p.locator('.chart .bar').first() },
  { name: 'settings', hash: '#/settings', ready: (p) => p.locator('#view input').first() },
  { name: 'an invoice', hash: '#/invoices/i2', ready: (p) => p.getByRole('button', { name: 'Record payment' }) },
  { name: 'an estimate', hash: '#/estimates/e1', ready: (p) => p.getByText('EST-0001').first() },
  { name: 'a credit note', hash: '#/credits/k1', ready: (p) => p.getByText('CN-0001').first() },
  { name: 'a new invoice', hash: '#/invoices/new', ready: (p) => p.locator('#view input').first() },
  { name: 'an invoice being edited', hash: '#/invoices/i3/edit', ready: (p) => p.locator('#view input').first() },
  {
    name: 'the payment dialog',
    hash: '#/invoices/i2',
    open: (p) => p.getByRole('button', { name: 'Record payment' }).click(),
    ready: (p) => p.locator('#modalCard').getByText('Record payment — INV-0002'),
  },
  {
    // From the switcher where the side bar shows it, else from the same offer in settings.
    name: 'the add business dialog',
    hash: '#/settings',
    open: async (p) => {
      if (await p.locator('#bizSel').isVisible()) await p.locator('#bizSel').selectOption('__add');
      else await p.getByRole('button', { name: '+ Add business' }).click();
    },
    ready: (p) => p.locator('#modalCard').getByText('Add a business'),
  },
];

// Moves to `hash` as a link would and returns once the router has drawn it (the router's
// listener was added first, so it has run when this one does).
function go(page, hash) {
  return page.evaluate(
    (h) =>
      new Promise((done) => {
        if (location.hash === h) return done();
        addEventListener('hashchange', () => setTimeout(done), { once: true });
        location.hash = h;
      }),
    hash,
  );
}

// One line per violation, then one per element it found.
function listed(screen, width, violations) {
  return violations.map(
    (v) =>
      `${screen} at ${width}px: ${v.id} (${v.impact}) ${v.help}\n` +
      v.nodes.map((n) => `    ${n.target.join(' ')}\n      ${n.failureSummary.replace(/\n/g, '\n      ')}`).join('\n'),
  );
}

test.describe('accessibility', () => {
  let host;
  let page;
  test.beforeAll(async ({ browser }) => {
    host = await startHost({ files: { 'db.json': dataFile(business) } });
    page = await browser.newPage();
  });
  test.afterAll(async () => {
    await page.close();
    await host.stop();
  });

  for (const size of WIDTHS) {
    test(`every screen has no WCAG A or AA violation, nothing wider than the window and no word split at ${size.width}px`, async () => {
      await page.setViewportSize({ width: size.width, height: size.height });
      // A fresh load, so nothing chosen on the screens at the other width carries over.
      await page.goto('about:blank');
      await openAt(page, host, '#/dashboard');
      await page.addScriptTag({ path: axePath });
      if (shots) fs.mkdirSync(shots, { recursive: true });
      const found = [];
      for (const s of screens) {
        await go(page, s.hash);
        if (s.open) await s.open(page);
        await expect(s.ready(page), s.name).toBeVisible();
        // Passes and the rest are cut to one element per rule: only the violations are listed.
        const result = await page.evaluate(
          (values) => window.axe.run(document, { runOnly: { type: 'tag', values }, resultTypes: ['violations'] }),
          TAGS,
        );
        // Text is on every screen, so a run that never checked its contrast checked nothing.
        expect([...result.passes, ...result.violations].map((r) => r.id), s.name).toContain('color-contrast');
        found.push(...listed(s.name, size.width, result.violations));
        // Nothing may be wider than the window: at a phone's width a cut figure is a wrong one.
        const over = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
        if (over > 0) found.push(`${s.name} at ${size.width}px: ${over}px wider than the window`);
        // Nor may a word or a figure be split over two lines: "Globe / x", "$1,2 / 00.00".
        const broken = await page.evaluate(() => {
          const out = [];
          const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
          const range = document.createRange();
          for (let node = walker.nextNode(); node && out.length < 5; node = walker.nextNode()) {
            const el = node.parentElement;
            // A folder's path may break anywhere: it has no words to keep whole.
            if (!el || el.closest('#printArea, script, style, option, svg, .hidden, .path')) continue;
            for (const m of node.data.matchAll(/\S{2,}/g)) {
              range.setStart(node, m.index);
              range.setEnd(node, m.index + m[0].length);
              const tops = new Set([...range.getClientRects()].filter((r) => r.width > 0).map((r) => Math.round(r.top)));
              if (tops.size > 1) out.push(m[0]);
            }
          }
          return out;
        });
        if (broken.length) found.push(`${s.name} at ${size.width}px: split over two lines: ${broken.join(', ')}`);
        if (shots) await page.screenshot({ path: path.join(shots, `${s.name.replace(/[^a-z0-9]+/gi, '-')}-${size.width}.png`), fullPage: true });
      }
      expect(found.join('\n'), 'violations').toBe('');
    });
  }
});
