// The business switcher in the sidebar: switching, adding a business, and the choice reaching
// the main data file with the next write.
import { test, expect } from '@playwright/test';
import { startHost, pageState } from './harness.mjs';
import { makeBusiness, makeDataFile } from '../web/tests/factories.mjs';

const twoShops = makeDataFile(
  [
    makeBusiness({
      settings: {
        business: { name: 'Shop' },
        currency: 'EUR', emailSubject: 'Your {doctype}', nextInvoiceNumber: 42, nextEstimateNumber: 7,
        nextCreditNumber: 5, logo: 'data:image/png;base64,AAAA', signature: 'data:image/png;base64,BBBB',
        paymentInstructions: 'IBAN 123', accentColor: '#ff0000',
      },
    }),
    makeBusiness({ id: 'b2', settings: { business: { name: 'Studio' } } }),
  ],
  { meta: null },
);

async function open(page, host, hash = '') {
  await page.goto(host.url + hash);
  await expect(page.locator('#saveState')).toHaveText('All changes saved');
}

const options = (page) => page.locator('#bizSel option').allTextContents();

test('switching from any screen ends on the dashboard and is in the main data file after the write', async ({ page }) => {
  const host = await startHost({ files: { 'db.json': twoShops } });
  try {
    await open(page, host, '#/clients');
    expect(await options(page)).toEqual(['Shop', 'Studio', '+ Add business…']);
    await expect(page.locator('#bizSel')).toHaveValue('b1');

    await page.locator('#bizSel').selectOption('b2');
    await expect(page.locator('#toast')).toHaveText('Switched to Studio');
    await expect(page).toHaveURL(/#\/dashboard$/);
    await expect(page.locator('#bizSel')).toHaveValue('b2');
    await expect(page.locator('#saveState')).toHaveText('All changes saved');
    expect(host.readJson().settings.activeBusiness).toBe('b2');
    expect((await pageState(page)).db.id).toBe('b2');

    // A business that does not exist changes nothing and says nothing.
    await page.evaluate(async () => {
      document.getElementById('toast').textContent = '';
      const { switchBusiness } = await import('/js/screens/switcher.js');
      switchBusiness('nope');
    });
    await expect(page.locator('#toast')).toHaveText('');
    expect((await pageState(page)).db.id).toBe('b2');
  } finally {
    await host.stop();
  }
});

test('adding a business with copied preferences starts its numbering, logo and details fresh', async ({ page }) => {
  const host = await startHost({ files: { 'db.json': twoShops } });
  try {
    await open(page, host, '#/dashboard');
    await page.locator('#bizSel').selectOption('__add');
    await expect(page.locator('#modal')).not.toHaveClass(/hidden/);
    await expect(page.locator('#modalCard h2')).toHaveText('Add a business');
    await expect(page.locator('#bizSel')).toHaveValue('b1');
    await expect(page.locator('#modalCard')).toContainText('Copy preferences from Shop');
    await expect(page.getByLabel('Copy preferences from')).toBeChecked();

    await page.getByLabel('Business name *').fill('  Bakery  ');
    await page.getByRole('button', { name: 'Add business' }).click();
    await expect(page.locator('#modal')).toHaveClass(/hidden/);
    await expect(page).toHaveURL(/#\/settings$/);
    await expect(page.locator('#toast')).toHaveText('Switched to Bakery');
    await expect(page.locator('#saveState')).toHaveText('All changes saved');

    const file = host.readJson();
    const added = file.businesses[2];
    expect(file.settings.activeBusiness).toBe(added.id);
    expect(file.settings.order).toEqual(['b1', 'b2', added.id]);
    const s = added.settings;
    expect(s.business).toEqual({ name: 'Bakery', email: '', phone: '', address: '', website: '', taxId: '' });
    expect([s.currency, s.emailSubject, s.accentColor, s.nextCreditNumber]).toEqual(['EUR', 'Your {doctype}', '#ff0000', 5]);
    expect([s.nextInvoiceNumber, s.nextEstimateNumber, s.logo, s.signature, s.paymentInstructions]).toEqual([1, 1, '', '', '']);
    expect(added.clients).toEqual([]);
    expect(await options(page)).toEqual(['Shop', 'Studio', 'Bakery', '+ Add business…']);
  } finally {
    await host.stop();
  }
});

test('adding with the box cleared gives every default; a blank name is refused', async ({ page }) => {
  const host = await startHost({ files: { 'db.json': twoShops } });
  try {
    await open(page, host);
    await page.locator('#bizSel').selectOption('__add');
    await page.getByLabel('Copy preferences from').uncheck();
    const name = page.getByLabel('Business name *');
    await name.fill('   ');
    await page.getByRole('button', { name: 'Add business' }).click();
    await expect.poll(() => name.evaluate((el) => el.validationMessage)).toBe('Enter the business name');
    await name.fill('  Corner Shop ');
    await page.getByRole('button', { name: 'Add business' }).click();
    await expect(page.locator('#toast')).toHaveText('Switched to Corner Shop');
    await expect(page.locator('#bizSel option:checked')).toHaveText('Corner Shop');
    await expect(page.locator('#saveState')).toHaveText('All changes saved');
    const s = host.readJson().businesses[2].settings;
    expect([s.currency, s.nextCreditNumber, s.accentColor, s.business.name]).toEqual(['USD', 1, '#2f6fed', 'Corner Shop']);

    // Cancel closes the form and adds nothing.
    await page.locator('#bizSel').selectOption('__add');
    await page.getByRole('button', { name: 'Cancel' }).click();
    await expect(page.locator('#modal')).toHaveClass(/hidden/);
    expect(await options(page)).toHaveLength(4);
  } finally {
    await host.stop();
  }
});

test('a business whose folder is missing is listed as such', async ({ page }) => {
  const file = structuredClone(twoShops);
  file.settings.locations = { b3: { name: 'Cafe', paths: { 'Other PC': '/nowhere/cafe' } } };
  file.settings.order = ['b3', 'b1', 'b2'];
  const host = await startHost({ files: { 'db.json': file } });
  try {
    await open(page, host);
    expect(await options(page)).toEqual(['Cafe (folder not found)', 'Shop', 'Studio', '+ Add business…']);
    await expect(page.locator('#bizSel')).toHaveValue('b1');
  } finally {
    await host.stop();
  }
});
