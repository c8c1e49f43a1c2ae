// The clients list, a client's page and the client form against the real host, driven as a
// person would: figures, live search, creating, editing and deleting clients, and record text
// with markup characters always shown as text.
import { test, expect } from '@playwright/test';
import { startHost, editInPage } from './harness.mjs';
import { dataFile, invoice, estimate, credit, payment, openAt, saved, tableRows } from './records.mjs';
import { makeClient } from '../web/tests/factories.mjs';

const ACME = 'Acme <b>Co</b> & "Sons"';
const since = { createdAt: '2024-01-01T00:00:00.000Z' };
const acme = makeClient({
  name: ACME,
  contact: 'Zed <i>Person</i>',
  email: 'Billing@Acme.example',
  phone: '555 0100',
  taxId: 'VAT & <1>',
  address: 'Line <1>\nTown & "City"',
  notes: 'Pays <late> & "slow"\nsecond line',
  ...since,
});

const business = {
  id: 'b1',
  settings: { business: { name: 'Shop' } },
  clients: [
    acme,
    makeClient({ id: 'c2', name: 'Beta Ltd', email: 'beta@example.com', ...since }),
    makeClient({ id: 'c3', name: 'Credit Only', ...since }),
    makeClient({ id: 'c4', name: 'delta', ...since }),
  ],
  invoices: [
    // 100 billed: 40 paid in cash, 20 settled with credit; 60 more still a draft.
    invoice('i1', 'INV-0001', 'c1', 100, {
      client: acme,
      date: '2024-02-01',
      payments: [payment('p1', 40), payment('p2', 20, { method: 'Credit note', note: 'CN-0001', creditId: 'k1' })],
    }),
    invoice('i2', 'INV-0002', 'c1', 60, { client: acme, date: '2024-03-01', sent: false }),
    invoice('i3', 'INV-0003', 'c2', 75, { date: '2024-03-02', sent: false }),
  ],
  estimates: [estimate('e1', 'EST-0001', 'c1', 500, { client: acme })],
  credits: [
    credit('k1', 'CN-0001', 'c1', 30, { client: acme, invoiceId: 'i1' }),
    credit('k2', 'CN-0002', 'c3', 25),
  ],
};

let host;
test.beforeEach(async () => {
  host = await startHost({ files: { 'db.json': dataFile(business) } });
});
test.afterEach(async () => {
  await host.stop();
});

const clientsOnDisk = () => host.readJson().businesses[0].clients;

test('the clients list: sorted by name, figures per client, live search that keeps the focus', async ({ page }) => {
  await openAt(page, host, '#/clients');
  await expect(page.locator('h1')).toHaveText('Clients');
  await expect(page.locator('#clientsCard th')).toHaveText(['Name', 'Email', 'Invoices', 'Billed', 'Outstanding']);
  expect(await tableRows(page)).toEqual([
    // 100 billed less 30 credited; balance 40 less the 10 of credit not yet applied.
    [ACME + 'Zed <i>Person</i>', 'Billing@Acme.example', '2', '$70.00', '$30.00'],
    ['Beta Ltd', 'beta@example.com', '1', '$0.00', '$0.00'], // a draft only
    ['Credit Only', '', '0', '-$25.00', '-$25.00'], // unapplied credit, no invoices
    ['delta', '', '0', '$0.00', '$0.00'],
  ]);
  // The name alone, without the contact person under it.
  const nameOf = (td) => td.firstChild.textContent;
  expect(await page.locator('#clientsCard td.key').first().evaluate(nameOf)).toBe(ACME);

  const box = page.getByPlaceholder('Search clients…');
  const names = () => page.locator('#clientsCard tbody td.key').evaluateAll((tds) => tds.map((td) => td.firstChild.textContent));
  const cases = [
    ['billing@ACME', [ACME]],
    ['zed <i>', [ACME]], // the contact person counts here, unlike the document lists
    ['BETA', ['Beta Ltd']],
    ['ed', [ACME, 'Credit Only']], // Zed, Credited
  ];
  for (const [q, shown] of cases) {
    await box.fill(q);
    expect(await names(), q).toEqual(shown);
  }
  for (const q of ['555', 'vat', 'town', 'late']) {
    await box.fill(q);
    await expect(page.locator('#clientsCard')).toHaveText(`No clients match “${q}”.`);
  }
  await box.fill('');
  await box.pressSequentially('cred');
  await expect(box).toBeFocused();
  expect(await names()).toEqual(['Credit Only']);

  await page.locator('#clientsCard tr', { hasText: 'Credit Only' }).click();
  await expect(page).toHaveURL(/#\/clients\/c3$/);
});

test('the clients list, kept between visits, shows an edit made since: new name and figures', async ({ page }) => {
  await openAt(page, host, '#/clients');
  const beta = () => page.locator('#clientsCard tbody tr').nth(1);
  await expect(beta()).toContainText('Beta Ltd');
  await editInPage(page, (db, sent) => {
    db.clients.find((c) => c.id === 'c2').name = 'Beta & <Sons>';
    db.invoices.push(sent);
  }, invoice('i9', 'INV-0009', 'c2', 40, { date: '2024-03-05' }));
  await page.locator('nav a', { hasText: 'Dashboard' }).click();
  await page.locator('nav a', { hasText: 'Clients' }).click();
  await expect(beta().locator('td')).toHaveText(['Beta & <Sons>', 'beta@example.com', '2', '$40.00', '$40.00']);
});

test("a client's page: figure cards, documents, details and notes shown as text", async ({ page }) => {
  await openAt(page, host, '#/clients/c1');
  await expect(page.locator('h1')).toHaveText(ACME);
  await expect(page.getByRole('link', { name: '← Clients' })).toHaveAttribute('href', '#/clients');
  await expect(page.getByRole('link', { name: 'New estimate' })).toHaveAttribute('href', '#/estimates/new/c1');
  await expect(page.getByRole('link', { name: 'Statement', exact: true })).toHaveAttribute('href', '#/clients/c1/statement');
  await expect(page.getByRole('link', { name: 'New credit note' })).toHaveAttribute('href', '#/credits/new/c1');
  await expect(page.getByRole('link', { name: '+ New invoice' })).toHaveAttribute('href', '#/invoices/new/c1');

  const stats = page.locator('.stat');
  await expect(stats.locator('.label')).toHaveText(['Total billed', 'Paid', 'Outstanding']);
  await expect(stats.locator('.value')).toHaveText(['$70.00', '$40.00', '$30.00']); // credit applied is not paid
  await expect(stats.nth(0).locator('.sub')).toHaveText('after $30.00 in credit notes');
  await expect(stats.nth(2).locator('.sub')).toHaveText('includes $10.00 unapplied credit');
  await expect(stats.nth(2)).toHaveClass(/red/);

  const card = (title) => page.locator('.card', { has: page.locator('h2', { hasText: new RegExp(`^${title}$`) }) });
  expect((await tableRows(page, card('Invoices'))).map((r) => r[0])).toEqual(['INV-0002', 'INV-0001']);
  expect((await tableRows(page, card('Credit notes'))).map((r) => r[0])).toEqual(['CN-0001']);
  expect((await tableRows(page, card('Estimates'))).map((r) => r[0])).toEqual(['EST-0001']);

  const details = card('Details');
  await expect(details.getByRole('link', { name: 'Billing@Acme.example' })).toHaveAttribute('href', 'mailto:Billing@Acme.example');
  const text = await details.evaluate((el) => el.innerText); // h3 headings show in capitals
  for (const part of ['Zed <i>Person</i>', '555 0100', 'Line <1>\nTown & "City"', 'Tax ID: VAT & <1>', 'NOTES', 'Pays <late> & "slow"\nsecond line']) {
    expect(text).toContain(part);
  }
  await expect(details.locator('i, late')).toHaveCount(0);

  await card('Invoices').locator('tr', { hasText: 'INV-0001' }).click();
  await expect(page).toHaveURL(/#\/invoices\/i1$/);
});

test("a client's page, kept between visits, shows a change made since, and another client's page is that client's", async ({ page }) => {
  await openAt(page, host, '#/clients/c1');
  const card = (title) => page.locator('.card', { has: page.locator('h2', { hasText: new RegExp(`^${title}$`) }) });
  await expect(page.locator('.stat .value')).toHaveText(['$70.00', '$40.00', '$30.00']);
  await card('Invoices').locator('tr', { hasText: 'INV-0001' }).click();
  await expect(page).toHaveURL(/#\/invoices\/i1$/);
  await editInPage(page, (db, sent) => db.invoices.push(sent), invoice('i9', 'INV-0009', 'c1', 40, { date: '2024-03-05' }));
  await page.goBack();
  await expect(page.locator('h1')).toHaveText(ACME);
  await expect(page.locator('.stat .value')).toHaveText(['$110.00', '$40.00', '$70.00']);
  expect((await tableRows(page, card('Invoices'))).map((r) => r[0])).toEqual(['INV-0009', 'INV-0002', 'INV-0001']);
  await page.goto(host.url + '#/clients/c2');
  await expect(page.locator('h1')).toHaveText('Beta Ltd');
  await page.goto(host.url + '#/clients/c1');
  await expect(page.locator('h1')).toHaveText(ACME);
});

test('credit but no invoices: negative figures, not red; no details at all', async ({ page }) => {
  await openAt(page, host, '#/clients/c3');
  const stats = page.locator('.stat');
  await expect(stats.locator('.value')).toHaveText(['-$25.00', '$0.00', '-$25.00']);
  await expect(stats.nth(2)).not.toHaveClass(/red/);
  await expect(stats.nth(2).locator('.sub')).toHaveText('includes $25.00 unapplied credit');
  await expect(page.getByText('No invoices yet.')).toBeVisible();
  await expect(page.getByText('None yet.')).toBeVisible();
  await expect(page.getByText('No details')).toBeVisible();
  // An unknown client leads back to the list.
  await page.goto(host.url + '#/clients/nobody');
  await expect(page).toHaveURL(/#\/clients$/);
});

test('creating a client: required name, a checked e-mail address, trimmed fields', async ({ page }) => {
  await openAt(page, host, '#/clients');
  await page.getByRole('button', { name: '+ New client' }).click();
  const modal = page.locator('#modalCard');
  await expect(modal.locator('h2')).toHaveText('New client');
  await modal.getByLabel('Email').fill('not an address');
  await modal.getByRole('button', { name: 'Save client' }).click();
  await expect(page.locator('#modal')).toBeVisible(); // the browser refused the empty name
  await modal.getByLabel('Client / company name *').fill('  New <b>One</b> & "Co"  ');
  await modal.getByRole('button', { name: 'Save client' }).click();
  await expect(page.locator('#modal')).toBeVisible(); // and the malformed address
  await modal.getByLabel('Email').fill(' new@example.com ');
  await modal.getByLabel('Contact person').fill(' Ann ');
  await modal.getByLabel('Phone').fill('123');
  await modal.getByLabel('Tax ID / VAT').fill('T-9');
  await modal.getByLabel('Address').fill('  1 Road\nCity  ');
  await modal.getByLabel('Private notes (not shown on invoices)').fill('keep <out>');
  await modal.getByRole('button', { name: 'Save client' }).click();
  await expect(page.locator('#modal')).toBeHidden();
  await expect(page.locator('#toast')).toHaveText('Client saved');
  await expect(page.locator('#clientsCard td.key', { hasText: 'New <b>One</b> & "Co"' })).toHaveCount(1);
  await expect(page.locator('#clientsCard td b')).toHaveCount(0); // the name's <b> is text
  await saved(page);

  const rec = clientsOnDisk().at(-1);
  // The form's fields in its order, then when the record last changed (which every write adds).
  expect(Object.keys(rec)).toEqual(['id', 'name', 'contact', 'email', 'phone', 'taxId', 'address', 'notes', 'createdAt', 'stamp']);
  expect(rec).toMatchObject({
    name: 'New <b>One</b> & "Co"', contact: 'Ann', email: 'new@example.com', phone: '123', taxId: 'T-9',
    address: '1 Road\nCity', notes: 'keep <out>',
  });
  expect(rec.id).toBeTruthy();
  expect(rec.createdAt).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
});

test('editing a client shows the new name on its documents at once', async ({ page }) => {
  await openAt(page, host, '#/clients/c2');
  await page.getByRole('button', { name: 'Edit' }).click();
  const modal = page.locator('#modalCard');
  await expect(modal.locator('h2')).toHaveText('Edit client');
  await expect(modal.getByLabel('Email')).toHaveValue('beta@example.com');
  await modal.getByLabel('Client / company name *').fill('Beta & <Sons>');
  await modal.getByRole('button', { name: 'Save client' }).click();
  await expect(page.locator('h1')).toHaveText('Beta & <Sons>');
  await saved(page);
  expect(clientsOnDisk().find((c) => c.id === 'c2')).toMatchObject({
    id: 'c2', name: 'Beta & <Sons>', email: 'beta@example.com', createdAt: '2024-01-01T00:00:00.000Z',
  });
  await page.locator('nav a', { hasText: 'Invoices' }).click();
  await expect(page.locator('#docCard tr', { hasText: 'INV-0003' }).locator('td').nth(1)).toHaveText('Beta & <Sons>');
});

test('deleting a client asks with its document count; its documents keep its name', async ({ page }) => {
  const asked = [];
  let answer = false;
  page.on('dialog', (d) => {
    asked.push(d.message());
    return answer ? d.accept() : d.dismiss();
  });
  await openAt(page, host, '#/clients/c1');
  await page.getByRole('button', { name: 'Delete' }).click();
  expect(asked).toEqual([`${ACME} has 4 documents. They will keep a copy of the client details. Delete client?`]);
  await expect(page).toHaveURL(/#\/clients\/c1$/); // declined: nothing changes

  answer = true;
  await page.getByRole('button', { name: 'Delete' }).click();
  await expect(page).toHaveURL(/#\/clients$/);
  await expect(page.locator('#clientsCard')).not.toContainText('Acme');
  await saved(page);
  expect(clientsOnDisk().map((c) => c.id)).toEqual(['c2', 'c3', 'c4']);
  expect(host.readJson().businesses[0].invoices[0].clientId).toBe('c1');

  for (const [nav, number] of [['Invoices', 'INV-0001'], ['Credit notes', 'CN-0001'], ['Estimates', 'EST-0001']]) {
    await page.locator('nav a', { hasText: nav }).click();
    await expect(page.locator('#docCard tr', { hasText: number }).locator('td').nth(1)).toHaveText(ACME);
  }

  await openAt(page, host, '#/clients/c4');
  await page.getByRole('button', { name: 'Delete' }).click();
  expect(asked.at(-1)).toBe('Delete delta?');
  await expect(page).toHaveURL(/#\/clients$/);
});

test('the form hands the saved client to onSave instead of redrawing the screen', async ({ page }) => {
  await openAt(page, host, '#/clients');
  await page.evaluate(async () => {
    const { clientModal } = await import('/js/screens/accounts/clients.js');
    document.getElementById('clientsCard').dataset.marker = 'kept';
    clientModal(undefined, (rec) => {
      window.picked = rec;
    });
  });
  await page.getByLabel('Client / company name *').fill('From the editor');
  await page.getByRole('button', { name: 'Save client' }).click();
  await expect(page.locator('#modal')).toBeHidden();
  expect(await page.evaluate(() => window.picked.name)).toBe('From the editor');
  await expect(page.locator('#clientsCard')).toHaveAttribute('data-marker', 'kept');
});
