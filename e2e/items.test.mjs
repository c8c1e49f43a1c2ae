// The items screen and item form against the real host, driven as a person would: creating,
// editing by row and deleting saved items, with record text always shown as text.
import { test, expect } from '@playwright/test';
import { startHost } from './harness.mjs';
import { dataFile, openAt, saved, tableRows } from './records.mjs';

const ZETA = 'Zeta <b>svc</b> & "x"';
const business = {
  id: 'b1',
  settings: { business: { name: 'Shop' } },
  items: [
    { id: 'it1', name: ZETA, description: 'Per <i>hour</i>', rate: 50, unit: 'hour & <more>', taxable: true },
    { id: 'it2', name: 'alpha', description: '', rate: 0, unit: '', taxable: false },
    { id: 'it3', name: 'Mid', description: 'no taxable key', rate: 7.5, unit: '' }, // counts as taxable
  ],
};

let host;
test.beforeEach(async () => {
  host = await startHost({ files: { 'db.json': dataFile(business) } });
});
test.afterEach(async () => {
  await host.stop();
});

const itemsOnDisk = () => host.readJson().businesses[0].items;
const modal = (page) => page.locator('#modalCard');

test('the list: sorted by name, rate with its unit, taxable yes or no, markup shown as text', async ({ page }) => {
  await openAt(page, host, '#/items');
  await expect(page.locator('h1')).toHaveText('Items & services');
  expect(await tableRows(page)).toEqual([
    ['alpha', '', '$0.00', 'No', 'Delete'],
    ['Mid', 'no taxable key', '$7.50', 'Yes', 'Delete'],
    [ZETA, 'Per <i>hour</i>', '$50.00 / hour & <more>', 'Yes', 'Delete'],
  ]);
  await expect(page.locator('#view td i, #view td more')).toHaveCount(0);
  await expect(page.locator('#view td b')).toHaveText(['alpha', 'Mid', ZETA]);
});

test('a new item with an empty rate and Taxable unticked saves rate 0 and shows No', async ({ page }) => {
  await openAt(page, host, '#/items');
  await page.getByRole('button', { name: '+ New item' }).click();
  await expect(modal(page).locator('h2')).toHaveText('New item');
  const taxable = modal(page).getByRole('checkbox', { name: 'Taxable' });
  await expect(taxable).toBeChecked(); // a new item starts taxable
  await modal(page).getByLabel('Name *').fill('  Gamma <x>  ');
  await modal(page).getByLabel('Description').fill(' Long\ntext ');
  await expect(modal(page).getByLabel('Unit (optional)')).toHaveAttribute('placeholder', 'hour, day, piece…');
  await taxable.uncheck();
  await modal(page).getByRole('button', { name: 'Save item' }).click();
  await expect(page.locator('#modal')).toBeHidden();
  await expect(page.locator('#toast')).toHaveText('Item saved');
  const row = page.locator('#view tr', { hasText: 'Gamma <x>' });
  await expect(row.locator('td')).toHaveText(['Gamma <x>', 'Long\ntext', '$0.00', 'No', 'Delete']);
  await saved(page);
  const rec = itemsOnDisk().at(-1);
  expect(Object.keys(rec)).toEqual(['id', 'name', 'description', 'rate', 'unit', 'taxable', 'stamp']);
  expect(rec).toMatchObject({ name: 'Gamma <x>', description: 'Long\ntext', rate: 0, unit: '', taxable: false });
});

test('an item form without a name is not saved', async ({ page }) => {
  await openAt(page, host, '#/items');
  await page.getByRole('button', { name: '+ New item' }).click();
  await modal(page).getByLabel('Rate / price').fill('12');
  await modal(page).getByRole('button', { name: 'Save item' }).click();
  await expect(page.locator('#modal')).toBeVisible();
  await modal(page).getByRole('button', { name: 'Cancel' }).click();
  await expect(page.locator('#modal')).toBeHidden();
  await expect(page.locator('#view tbody tr')).toHaveCount(3);
});

test('clicking a row edits that item; the form is filled from it', async ({ page }) => {
  await openAt(page, host, '#/items');
  await page.locator('#view tr', { hasText: 'Zeta' }).locator('td').first().click();
  await expect(modal(page).locator('h2')).toHaveText('Edit item');
  await expect(modal(page).getByLabel('Name *')).toHaveValue(ZETA);
  await expect(modal(page).getByLabel('Description')).toHaveValue('Per <i>hour</i>');
  await expect(modal(page).getByLabel('Rate / price')).toHaveValue('50');
  await expect(modal(page).getByLabel('Unit (optional)')).toHaveValue('hour & <more>');
  await expect(modal(page).getByRole('checkbox', { name: 'Taxable' })).toBeChecked();
  await modal(page).getByLabel('Rate / price').fill('12.5');
  await modal(page).getByLabel('Unit (optional)').fill('day');
  await modal(page).getByRole('checkbox', { name: 'Taxable' }).uncheck();
  await modal(page).getByRole('button', { name: 'Save item' }).click();
  await expect(page.locator('#view tr', { hasText: 'Zeta' }).locator('td')).toHaveText([ZETA, 'Per <i>hour</i>', '$12.50 / day', 'No', 'Delete']);
  await saved(page);
  // The fields changed carry when they changed, for a merge with another computer's copy.
  const stamp = expect.stringMatching(/^\d{4}-\d\d-\d\dT[\d:.]+Z\.\d{4}$/);
  expect(itemsOnDisk()[0]).toEqual({
    id: 'it1', name: ZETA, description: 'Per <i>hour</i>', rate: 12.5, unit: 'day', taxable: false,
    stamp, fieldStamps: { rate: stamp, unit: stamp, taxable: stamp },
  });

  // An item stored without the key opens ticked, and stays taxable when saved as it is.
  await page.locator('#view tr', { hasText: 'Mid' }).locator('td').first().click();
  await expect(modal(page).getByLabel('Rate / price')).toHaveValue('7.5');
  await expect(modal(page).getByRole('checkbox', { name: 'Taxable' })).toBeChecked();
  await modal(page).getByRole('button', { name: 'Save item' }).click();
  await saved(page);
  expect(itemsOnDisk()[2].taxable).toBe(true);
});

test('Delete asks, removes only its own item and never opens the form', async ({ page }) => {
  const asked = [];
  let answer = false;
  page.on('dialog', (d) => {
    asked.push(d.message());
    return answer ? d.accept() : d.dismiss();
  });
  await openAt(page, host, '#/items');
  const del = (name) => page.locator('#view tr', { hasText: name }).getByRole('button', { name: 'Delete' });
  await del('Zeta').click();
  expect(asked).toEqual([`Delete ${ZETA}?`]);
  await expect(page.locator('#modal')).toBeHidden();
  await expect(page.locator('#view tbody tr')).toHaveCount(3);

  answer = true;
  await del('Zeta').click();
  await expect(page.locator('#modal')).toBeHidden();
  await expect(page.locator('#view tbody td b')).toHaveText(['alpha', 'Mid']);
  await saved(page);
  expect(itemsOnDisk().map((i) => i.id)).toEqual(['it2', 'it3']);

  await del('alpha').click();
  await del('Mid').click();
  await expect(page.locator('#view .card')).toHaveText(
    'Save the products and services you bill often, then pick them when creating invoices.',
  );
});
