// The page frame in Chromium against the real host: which navigation link is marked for each
// fragment, how a modal closes, the narrow layout, and clicks inside clickable rows.
import { test, expect } from '@playwright/test';
import { startHost } from './harness.mjs';

const CLIENT_ID = 'c-ann';

const stored = {
  version: 2,
  settings: { activeBusiness: 'b1' },
  businesses: [
    {
      id: 'b1',
      settings: { business: { name: 'Shell Test Co' } },
      clients: [{ id: CLIENT_ID, name: 'Ann Client', email: 'ann@example.com' }],
      items: [],
      invoices: [],
      estimates: [],
      credits: [],
    },
  ],
};

let host;

test.beforeEach(async () => {
  host = await startHost({ files: { 'db.json': stored } });
});

test.afterEach(async () => {
  await host.stop();
});

// Opens the page at `fragment` and waits until start-up has drawn the first screen.
async function openApp(page, fragment = '') {
  await page.goto(host.url + fragment);
  await expect(page.locator('#saveState')).toHaveText('All changes saved');
}

async function expectActive(page, nav) {
  const active = page.locator('.nav a.active');
  if (nav === null) {
    await expect(active).toHaveCount(0);
  } else {
    await expect(active).toHaveCount(1);
    await expect(active).toHaveAttribute('data-nav', nav);
  }
}

const viewHtml = (page) => page.locator('#view').evaluate((el) => el.innerHTML);

// Draws a screen of our own through the page's shell module, so the test does not depend on
// what any real screen contains. `handled` names the actions that get a recording handler.
async function mountTestScreen(page, markup, handled = []) {
  await page.evaluate(
    async ([markup, handled]) => {
      const { mount } = await import('/js/foundation/shell.js');
      const { raw } = await import('/js/foundation/html.js');
      window.__acts = [];
      const actions = {};
      for (const name of handled) actions[name] = (data, el) => window.__acts.push(`${name}:${el.id}`);
      mount(raw(markup), actions);
    },
    [markup, handled],
  );
}

async function openTestModal(page, wide = false) {
  await page.evaluate(async (wide) => {
    const { openModal } = await import('/js/foundation/shell.js');
    const { raw } = await import('/js/foundation/html.js');
    openModal(
      raw(`<form><h2>Test form</h2>
        <p>Some words on the card.</p>
        <label class="field"><span>Name</span><input id="firstField" name="n"></label>
        <div class="btns"><button type="button" data-act="cancel">Cancel</button></div></form>`),
      { wide },
    );
  }, wide);
  await expect(page.locator('#modal')).toBeVisible();
}

test.describe('navigation', () => {
  const cases = [
    { fragment: '#/invoices', nav: 'invoices', dashboard: false },
    { fragment: '', nav: 'dashboard', dashboard: true },
    { fragment: '#', nav: 'dashboard', dashboard: true },
    { fragment: '#/', nav: 'dashboard', dashboard: true },
    { fragment: '#/dashboard', nav: 'dashboard', dashboard: true },
    { fragment: '#/no-such-screen', nav: null, dashboard: true },
    { fragment: '#/no-such-screen/x/y', nav: null, dashboard: true },
    { fragment: `#/clients/${CLIENT_ID}`, nav: 'clients', dashboard: false },
    // A client's statement leads back to the statements, so that is where it is marked.
    { fragment: `#/clients/${CLIENT_ID}/statement`, nav: 'statements', dashboard: false },
    { fragment: '#/settings', nav: 'settings', dashboard: false },
  ];

  test('marks the link of the first segment and falls back to the dashboard', async ({ page }) => {
    await openApp(page, '#/dashboard');
    await expectActive(page, 'dashboard');
    const dashboardHtml = await viewHtml(page);

    for (const { fragment, nav, dashboard } of cases) {
      await test.step(`fragment "${fragment}"`, async () => {
        // Start each case from another screen, so a stale mark or view cannot pass for a new one.
        await page.goto(`${host.url}#/items`);
        await expectActive(page, 'items');
        expect(await viewHtml(page)).not.toBe(dashboardHtml);

        await page.goto(host.url + fragment);
        await expectActive(page, nav);
        if (dashboard) await expect.poll(() => viewHtml(page)).toBe(dashboardHtml);
        else expect(await viewHtml(page)).not.toBe(dashboardHtml);
        expect(await page.locator('#view').innerText()).not.toBe('');
      });
    }
  });

  test('the estimates link goes by the name the business gives them', async ({ page }) => {
    await openApp(page, '#/settings');
    const link = page.locator('.nav a[data-nav="estimates"]');
    await expect(link).toHaveText('Estimates');
    await page.getByLabel('Call them').selectOption('Quote');
    await expect(link).toHaveText('Quotes');
    await link.click();
    await expect(page.locator('#view h1')).toHaveText('Quotes');
    await expectActive(page, 'estimates');
  });

  test('a click on a sidebar link routes to its screen', async ({ page }) => {
    await openApp(page, '#/dashboard');
    await page.getByRole('link', { name: 'Credit notes' }).click();
    await expect(page).toHaveURL(/#\/credits$/);
    await expectActive(page, 'credits');
  });
});

test.describe('modal', () => {
  test('Escape closes it; Escape without a modal changes nothing', async ({ page }) => {
    await openApp(page, '#/invoices');
    await openTestModal(page);
    await expect(page.locator('#firstField')).toBeFocused();

    await page.keyboard.press('Escape');
    await expect(page.locator('#modal')).toBeHidden();

    const before = await viewHtml(page);
    await page.keyboard.press('Escape');
    await expect(page.locator('#modal')).toBeHidden();
    expect(await viewHtml(page)).toBe(before);
    await expect(page).toHaveURL(/#\/invoices$/);
    await expectActive(page, 'invoices');
  });

  test('a press on the dimmed layer closes it, a press on the card does not', async ({ page }) => {
    await openApp(page, '#/invoices');
    await openTestModal(page);
    const card = await page.locator('#modalCard').boundingBox();
    const onCard = { x: card.x + card.width / 2, y: card.y + 20 };
    const onLayer = { x: card.x + 10, y: card.y + card.height + 40 };

    // A press on the card, on its text and in its field, leaves it open.
    await page.mouse.click(onCard.x, onCard.y);
    await page.locator('#firstField').click();
    await expect(page.locator('#modal')).toBeVisible();

    // A drag that starts on the card and ends on the layer (selecting text) leaves it open too.
    await page.mouse.move(onCard.x, onCard.y);
    await page.mouse.down();
    await page.mouse.move(onLayer.x, onLayer.y, { steps: 5 });
    await page.mouse.up();
    await expect(page.locator('#modal')).toBeVisible();

    // The press itself closes it, before the button comes up.
    await page.mouse.move(onLayer.x, onLayer.y);
    await page.mouse.down();
    await expect(page.locator('#modal')).toBeHidden();
    await page.mouse.up();
  });

  test('navigating while it is open closes it', async ({ page }) => {
    await openApp(page, '#/invoices');
    await openTestModal(page);
    await page.evaluate(() => {
      location.hash = '#/clients';
    });
    await expect(page.locator('#modal')).toBeHidden();
    await expectActive(page, 'clients');

    await openTestModal(page);
    await page.goBack();
    await expect(page.locator('#modal')).toBeHidden();
    await expectActive(page, 'invoices');
  });

  const sizes = [
    { viewport: 1280, wide: false, width: 520 },
    { viewport: 1280, wide: true, width: 900 },
    { viewport: 600, wide: false, width: null },
    { viewport: 700, wide: true, width: null },
  ];
  for (const { viewport, wide, width } of sizes) {
    test(`card width in a ${viewport} px window, ${wide ? 'wide' : 'normal'}`, async ({ page }) => {
      await page.setViewportSize({ width: viewport, height: 800 });
      await openApp(page, '#/invoices');
      await openTestModal(page, wide);
      const box = await page.locator('#modalCard').boundingBox();
      if (width !== null) expect(box.width).toBe(width);
      // Never wider than the window, and never pushed off its left edge.
      expect(box.x).toBeGreaterThanOrEqual(0);
      expect(box.x + box.width).toBeLessThanOrEqual(viewport);
      expect(box.y).toBeGreaterThanOrEqual(60);
    });
  }
});

test.describe('layout', () => {
  const widths = [
    // In a narrow window the side bar is a bar across the top and the screens fold into a menu.
    { width: 390, sidebar: 390, menu: true, cols: { grid4: 2, grid3: 2, grid2: 1 } },
    { width: 900, sidebar: 900, menu: true, cols: { grid4: 2, grid3: 2, grid2: 1 } },
    { width: 700, sidebar: 700, menu: true, cols: { grid4: 2, grid3: 2, grid2: 1 } },
    { width: 901, sidebar: 210, menu: false, cols: { grid4: 4, grid3: 3, grid2: 2 } },
    { width: 1280, sidebar: 210, menu: false, cols: { grid4: 4, grid3: 3, grid2: 2 } },
  ];

  for (const { width, sidebar, menu, cols } of widths) {
    test(`a ${width} px window`, async ({ page }) => {
      await page.setViewportSize({ width, height: 800 });
      await openApp(page, '#/invoices');

      const side = await page.locator('aside.sidebar').boundingBox();
      expect(side.width).toBe(sidebar);
      // The business and the save state are in sight at every width.
      for (const sel of ['#brand', '#saveState']) await expect(page.locator(sel)).toBeVisible();
      if (menu) await expect(page.locator('.maker')).toBeHidden();
      else await expect(page.locator('.maker')).toBeVisible();
      const toggle = page.locator('#navToggle');
      const links = page.locator('.nav a');
      await expect(links).toHaveCount(9);
      if (menu) {
        await expect(links.first()).toBeHidden();
        await toggle.click();
        await expect(toggle).toHaveAttribute('aria-expanded', 'true');
      } else {
        await expect(toggle).toBeHidden();
      }
      // Every navigation link is there and inside the side bar.
      for (const link of await links.all()) {
        await expect(link).toBeVisible();
        const box = await link.boundingBox();
        expect(box.x).toBeGreaterThanOrEqual(side.x);
        expect(box.x + box.width).toBeLessThanOrEqual(side.x + side.width);
      }

      // Columns per grid: how many of its cards share the first card's row.
      const cells = (n) => '<div class="card">x</div>'.repeat(n);
      await mountTestScreen(
        page,
        `<div class="grid4">${cells(4)}</div><div class="grid3">${cells(3)}</div><div class="grid2">${cells(2)}</div>`,
      );
      const counted = await page.evaluate(() => {
        const out = {};
        for (const name of ['grid4', 'grid3', 'grid2']) {
          const tops = [...document.querySelector(`#view .${name}`).children].map((c) => c.getBoundingClientRect().top);
          out[name] = tops.filter((t) => t === tops[0]).length;
        }
        return out;
      });
      expect(counted).toEqual(cols);
    });
  }

  test('in a narrow window a screen chosen from the menu closes it, and a failed save stays in sight', async ({ page }) => {
    await page.setViewportSize({ width: 390, height: 800 });
    await openApp(page, '#/invoices');
    await page.locator('#navToggle').click();
    await page.locator('.nav a', { hasText: 'Clients' }).click();
    await expect(page).toHaveURL(/#\/clients$/);
    await expect(page.locator('.nav a').first()).toBeHidden();
    await expect(page.locator('#navToggle')).toHaveAttribute('aria-expanded', 'false');
    await page.evaluate(async () => (await import('/js/sync/files.js')).setSaveState('Save failed: the disk is full', true));
    const failed = page.locator('#saveState');
    await expect(failed).toBeVisible();
    const box = await failed.boundingBox();
    expect(box.x).toBeGreaterThanOrEqual(0);
    expect(box.x + box.width).toBeLessThanOrEqual(390);
  });

  test('the print area is hidden on screen and alone on paper', async ({ page }) => {
    await openApp(page, '#/invoices');
    await page.evaluate(() => {
      document.getElementById('printArea').innerHTML = '<div class="doc" id="printed">Printed page</div>';
    });
    await expect(page.locator('#printed')).toBeHidden();
    await expect(page.locator('.shell')).toBeVisible();

    // A modal and a notice on screen at the moment of printing stay off the paper.
    await openTestModal(page);
    await page.evaluate(() => {
      const toast = document.getElementById('toast');
      toast.textContent = 'A notice';
      toast.classList.remove('hidden');
    });
    await expect(page.locator('#toast')).toBeVisible();

    await page.emulateMedia({ media: 'print' });
    await expect(page.locator('#printed')).toBeVisible();
    for (const sel of ['.shell', '#modal', '#toast']) await expect(page.locator(sel)).toBeHidden();
  });
});

test.describe('clickable rows', () => {
  const row = `<table class="list"><tbody>
    <tr id="row" data-href="#/items">
      <td id="cell">Row text</td>
      <td><button id="handled" data-act="hit"><span id="inner">Hit</span></button>
          <button id="unhandled" data-act="nothing">No handler</button>
          <input id="field" aria-label="Field"></td>
    </tr></tbody></table>`;

  test('a button in the row runs its action and never navigates; the row itself does', async ({ page }) => {
    await openApp(page, '#/invoices');
    await mountTestScreen(page, row, ['hit']);
    const hash = () => page.evaluate(() => location.hash);

    // The click lands on the span inside the button: the handler gets the button.
    await page.locator('#inner').click();
    expect(await page.evaluate(() => window.__acts)).toEqual(['hit:handled']);
    expect(await hash()).toBe('#/invoices');

    for (const sel of ['#unhandled', '#field']) {
      await page.locator(sel).click();
      expect(await hash()).toBe('#/invoices');
    }
    await expect(page.locator('#row')).toBeVisible();
    expect(await page.evaluate(() => window.__acts)).toEqual(['hit:handled']);

    await page.locator('#cell').click();
    await expect(page).toHaveURL(/#\/items$/);
    await expectActive(page, 'items');
  });

  test('a screen drawn anew keeps none of the previous screen\'s handlers', async ({ page }) => {
    await openApp(page, '#/invoices');
    await page.evaluate(async () => {
      const { mount } = await import('/js/foundation/shell.js');
      const { html } = await import('/js/foundation/html.js');
      window.__typed = [];
      mount(html`<input id="a" aria-label="A">`, {}, { input: (ev) => window.__typed.push(`first:${ev.target.id}`) });
      mount(html`<input id="b" aria-label="B">`, {});
    });
    await page.locator('#b').fill('x');
    expect(await page.evaluate(() => window.__typed)).toEqual([]);
  });

  test('actions get the element\'s data values; plain strings and actions named like events are refused', async ({ page }) => {
    await openApp(page, '#/invoices');
    const refused = await page.evaluate(async () => {
      const { mount, openModal } = await import('/js/foundation/shell.js');
      const { html } = await import('/js/foundation/html.js');
      const out = [];
      const tryIt = (fn) => {
        try {
          fn();
          out.push('drawn');
        } catch (e) {
          out.push(e.constructor.name);
        }
      };
      tryIt(() => mount('<b>plain</b>'));
      tryIt(() => openModal('<b>plain</b>'));
      tryIt(() => mount(html`<b>x</b>`, {}, { click: () => {} }));
      window.__got = [];
      mount(html`<button id="go" data-act="go" data-i="3" data-kind="invoice">Go</button>`, {
        go: (data) => window.__got.push(data),
        // An action named like an event never becomes a listener.
        input: () => window.__got.push('input as listener'),
      });
      return out;
    });
    expect(refused).toEqual(['TypeError', 'TypeError', 'TypeError']);
    await page.locator('#go').click();
    expect(await page.evaluate(() => window.__got)).toEqual([{ act: 'go', i: '3', kind: 'invoice' }]);
  });
});
