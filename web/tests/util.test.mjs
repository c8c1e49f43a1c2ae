// Page utilities: escaping, number reading, rounding, dates, display formats, the notice,
// downloads, CSV text and image scaling. Browser objects are small fakes installed per test.
import { test, mock } from 'node:test';
import assert from 'node:assert/strict';
import { state } from '../js/foundation/state.js';
import {
  uid,
  h,
  num,
  round2,
  clone,
  pad,
  isCalendarDay,
  isoDate,
  today,
  parseDate,
  addDays,
  addPeriod,
  daysBetween,
  csv,
  csvFile,
  parseAmount,
} from '../js/foundation/util.js';
import { money, fdate, qtyText, plural } from '../js/foundation/display.js';
import { toast, download, readImage } from '../js/foundation/browser.js';

function withGlobals(values, fn) {
  const saved = {};
  for (const k of Object.keys(values)) {
    saved[k] = Object.getOwnPropertyDescriptor(globalThis, k);
    Object.defineProperty(globalThis, k, { value: values[k], configurable: true, writable: true });
  }
  const restore = () => {
    for (const k of Object.keys(values)) {
      if (saved[k]) Object.defineProperty(globalThis, k, saved[k]);
      else delete globalThis[k];
    }
  };
  try {
    const r = fn();
    if (r && typeof r.then === 'function') return r.finally(restore);
    restore();
    return r;
  } catch (e) {
    restore();
    throw e;
  }
}

function setBusiness(settings) {
  state.db = { id: 'b1', settings };
}

test('uid: lower-case base 36, led by the time, distinct within one millisecond', () => {
  const before = Date.now();
  const ids = Array.from({ length: 500 }, uid);
  const after = Date.now();
  assert.equal(new Set(ids).size, ids.length);
  for (const id of ids) {
    assert.match(id, /^[0-9a-z]+$/);
    const time = parseInt(id.slice(0, before.toString(36).length), 36);
    assert.ok(time >= before && time <= after, `${id} does not start with the time`);
    assert.ok(id.length <= before.toString(36).length + 6);
  }
});

test('h replaces exactly the five special characters', () => {
  assert.equal(h(`<a href="x" title='y'>Tom & Jerry</a> é\n`), '&lt;a href=&quot;x&quot; title=&#39;y&#39;&gt;Tom &amp; Jerry&lt;/a&gt; é\n');
  assert.equal(h('&amp;'), '&amp;amp;');
  for (const [v, want] of [[null, ''], [undefined, ''], [0, '0'], [false, 'false'], [12.5, '12.5']]) {
    assert.equal(h(v), want, `h(${v})`);
  }
});

test('num reads the leading decimal number and falls back to 0', () => {
  const cases = [
    ['12kg', 12], ['   7', 7], ['\t\n 7.25 units', 7.25], ['1e3', 1000], ['2.5E-2x', 0.025], ['-3.5', -3.5],
    ['+4', 4], ['.5', 0.5], ['1e', 1], ['1,234', 1], ['abc', 0], ['', 0], ['   ', 0], ['Infinity', 0],
    ['-Infinity', 0], ['1e999', 0], ['NaN', 0], [Infinity, 0], [-Infinity, 0], [NaN, 0], [42, 42],
    [-0.1, -0.1], [true, 0], [false, 0], [null, 0], [undefined, 0], [{}, 0], [[], 0],
  ];
  for (const [v, want] of cases) assert.equal(num(v), want, `num(${JSON.stringify(v)})`);
  assert.equal(num(Object.create(null)), 0); // its text conversion throws
});

test('round2 rounds halves up, including values stored just below a half', () => {
  const cases = [
    [1.005, 1.01], [2.675, 2.68], [0.145, 0.15], [-1.005, -1], [10.235, 10.24], [1.004, 1], [0, 0],
    [12.5, 12.5], [0.1 + 0.2, 0.3], [-2.5, -2.5], [-0.125, -0.12], [1234.565, 1234.57],
    // Above 2 a fixed 2^-52 no longer reaches the next double, so these rounded down.
    [2.135, 2.14], [4.015, 4.02], [8.345, 8.35], [-2.135, -2.13], [9999.995, 10000],
  ];
  for (const [n, want] of cases) assert.equal(round2(n), want, `round2(${n})`);
});

test('clone copies deeply and drops what JSON cannot hold', () => {
  const src = { a: [1, { b: 2 }], f: () => 1, u: undefined, d: 'x' };
  const copy = clone(src);
  assert.deepEqual(copy, { a: [1, { b: 2 }], d: 'x' });
  copy.a[1].b = 3;
  assert.equal(src.a[1].b, 2);
  assert.equal(clone(undefined), undefined);
  assert.equal(clone(null), null);
});

test('pad and isoDate give two-digit local fields', () => {
  assert.equal(pad(3), '03');
  assert.equal(pad(12), '12');
  assert.equal(pad(123), '123');
  assert.equal(isoDate(new Date(2024, 0, 5, 23, 59)), '2024-01-05');
  assert.equal(isoDate(new Date(2023, 11, 31, 0, 0)), '2023-12-31');
  assert.equal(today(), isoDate(new Date()));
});

test('parseDate gives local midnight and rolls days past the month end', () => {
  const d = parseDate('2024-03-05');
  assert.deepEqual([d.getFullYear(), d.getMonth(), d.getDate(), d.getHours(), d.getMinutes()], [2024, 2, 5, 0, 0]);
  assert.equal(isoDate(parseDate('2023-02-30')), '2023-03-02');
  assert.equal(parseDate('0099-06-01').getFullYear(), 99);
});

test('isCalendarDay takes days that exist, with the leap-year rules of the centuries', () => {
  const cases = [
    ['2024-02-29', true], ['2023-02-29', false], ['2000-02-29', true], ['1900-02-29', false],
    ['2024-04-30', true], ['2024-04-31', false], ['2024-12-31', true], ['2024-13-01', false],
    ['2024-00-10', false], ['2024-01-00', false], ['2024-1-01', false], ['0024-01-01', false],
    [null, false], [20240101, false],
  ];
  for (const [s, want] of cases) assert.equal(isCalendarDay(s), want, `isCalendarDay(${s})`);
});

test('addDays moves by calendar days in both directions', () => {
  const cases = [
    ['2024-02-28', 1, '2024-02-29'], ['2023-02-28', 1, '2023-03-01'], ['2023-12-31', 1, '2024-01-01'],
    ['2024-01-01', -1, '2023-12-31'], ['2024-03-15', 30, '2024-04-14'], ['2024-03-15', 0, '2024-03-15'],
  ];
  for (const [s, n, want] of cases) assert.equal(addDays(s, n), want, `addDays(${s}, ${n})`);
});

test('addPeriod clamps to the month end and never undoes the clamp', () => {
  const cases = [
    ['2024-01-31', 'monthly', '2024-02-29'], ['2023-01-31', 'monthly', '2023-02-28'],
    ['2024-02-29', 'yearly', '2025-02-28'], ['2023-11-30', 'quarterly', '2024-02-29'],
    ['2024-11-30', 'quarterly', '2025-02-28'], ['2024-02-29', 'monthly', '2024-03-29'],
    ['2024-03-31', 'monthly', '2024-04-30'], ['2024-12-31', 'monthly', '2025-01-31'],
    ['2024-01-31', 'fortnightly', '2024-02-29'], ['2024-01-15', undefined, '2024-02-15'],
    ['2024-01-15', 'constructor', '2024-02-15'], ['2024-12-28', 'weekly', '2025-01-04'],
    ['2024-02-22', 'biweekly', '2024-03-07'], ['2024-05-31', 'quarterly', '2024-08-31'],
  ];
  for (const [s, freq, want] of cases) assert.equal(addPeriod(s, freq), want, `addPeriod(${s}, ${freq})`);
});

test('daysBetween counts whole days, negative backwards', () => {
  assert.equal(daysBetween('2024-01-01', '2024-03-01'), 60);
  assert.equal(daysBetween('2024-03-01', '2024-01-01'), -60);
  assert.equal(daysBetween('2024-05-05', '2024-05-05'), 0);
});

test('money formats for the business and falls back to the plain form', () => {
  const cases = [
    [{ currency: 'USD', locale: 'en-US' }, 1234.5, '$1,234.50'],
    [{ currency: 'USD', locale: 'en-US' }, undefined, '$0.00'],
    [{ currency: 'USD', locale: 'en-US' }, 'not a number', '$0.00'],
    [{ currency: '', locale: 'en-US' }, 3, '$3.00'],
    [{ currency: 'EUR', locale: 'en-US' }, -7.1, '-€7.10'],
    [{ currency: 'USD', locale: 'en-US' }, -0.001, '$0.00'],
    [{ currency: 'USD', locale: 'en-US' }, -0, '$0.00'],
    [{ currency: 'USD', locale: 'en-US' }, -0.005, '-$0.01'],
    [{ currency: 'EURO', locale: 'en-US' }, 12.5, 'EURO 12.50'],
    [{ currency: 'US', locale: 'en-US' }, 1234.5, 'US 1234.50'],
    [{ currency: 'GBP', locale: 'not a locale!' }, 12.5, 'GBP 12.50'],
    [{ currency: '', locale: 'not a locale!' }, 2, ' 2.00'],
  ];
  for (const [settings, n, want] of cases) {
    setBusiness(settings);
    assert.equal(money(n), want, `money(${n}) with ${JSON.stringify(settings)}`);
  }
  setBusiness({ currency: 'EUR', locale: 'de-DE' });
  assert.equal(money(1234.5).replace(/\s/g, ' '), '1.234,50 €');
});

test('qtyText writes a quantity in the business locale with every decimal it has', () => {
  const cases = [
    // [locale, quantity, shown]
    ['de-DE', 2.5, '2,5'],
    ['de-DE', 1234.125, '1.234,125'],
    ['de-DE', '0.75', '0,75'],
    ['de-DE', -1.5, '-1,5'],
    ['fr-FR', 2.5, '2,5'],
    ['en-US', 2.5, '2.5'],
    ['en-US', 1234.125, '1,234.125'],
    ['en-US', 3, '3'],
    ['en-US', 0.0001, '0.0001'],
    ['en-US', -0, '0'],
    ['en-US', 'not a number', '0'],
    ['not a locale!', 2.5, '2.5'],
  ];
  for (const [locale, n, want] of cases) {
    setBusiness({ currency: 'EUR', locale });
    assert.equal(qtyText(n).replace(/\s/g, ' '), want, `qtyText(${n}) in ${locale}`);
  }
});

test('plural makes the noun agree with the count', () => {
  const cases = [
    [0, ['invoice'], '0 invoices'],
    [1, ['invoice'], '1 invoice'],
    [2, ['invoice'], '2 invoices'],
    [1, ['business', 'businesses'], '1 business'],
    [3, ['business', 'businesses'], '3 businesses'],
  ];
  for (const [n, words, want] of cases) assert.equal(plural(n, ...words), want);
});

test('money and fdate do not throw before a business is loaded', () => {
  state.db = null;
  assert.equal(typeof money(1), 'string');
  assert.equal(typeof fdate('2024-01-02'), 'string');
});

test('fdate formats in the business locale and hands back what is no date', () => {
  setBusiness({ currency: 'USD', locale: 'en-US' });
  assert.equal(fdate('2024-03-05'), 'Mar 5, 2024');
  assert.equal(fdate('2024-12-31'), 'Dec 31, 2024');
  assert.equal(fdate(''), '');
  assert.equal(fdate(undefined), '');
  assert.equal(fdate('nope'), 'nope');
  assert.equal(fdate('2024-xx-01'), '2024-xx-01');
  setBusiness({ currency: 'GBP', locale: 'en-GB' });
  assert.equal(fdate('2024-03-05'), '5 Mar 2024');
  setBusiness({ currency: 'USD', locale: 'not a locale!' });
  assert.equal(fdate('2024-03-05'), '2024-03-05');
});

test('csv quotes only what needs it and joins rows with a line feed', () => {
  assert.equal(csv([['a,b', 'say "hi"', null, 5]]), '"a,b","say ""hi""",,5');
  assert.equal(
    csv([['two\nlines', 'cr\ronly', undefined, 0.1 + 0.2, -0], ['plain', true, '', 1e-7]]),
    '"two\nlines",cr\ronly,,0.30000000000000004,0\nplain,true,,1e-7',
  );
  assert.equal(csv([]), '');
});

test('csv writes text that a spreadsheet would run as a formula as text, and numbers as numbers', () => {
  const cases = [
    // [cell, written]
    ['=SUM(A1:A2)', "'=SUM(A1:A2)"],
    ['+1 555 0100', "'+1 555 0100"],
    ['-5', "'-5"],
    ['@cmd', "'@cmd"],
    ['\t=1', "'\t=1"],
    ['=HYPERLINK("x","y")', '"\'=HYPERLINK(""x"",""y"")"'],
    ['=1,2', '"\'=1,2"'],
    ['a=b', 'a=b'],
    [-5, '-5'],
    [-0.5, '-0.5'],
    [12.5, '12.5'],
  ];
  for (const [cell, written] of cases) assert.equal(csv([[cell]]), written, JSON.stringify(cell));
});

test('csv writes the cell and decimal marks that spreadsheets of the locale expect', () => {
  const rows = [
    ['Name', 'Amount'],
    ['Smith, Jones', 'Lager; Halle 2', 1234.5, -0.25, 7, '-5', '=1+1', 'say "hi"'],
  ];
  const points = `Name,Amount\n"Smith, Jones",Lager; Halle 2,1234.5,-0.25,7,'-5,'=1+1,"say ""hi"""`;
  const commas = `Name;Amount\nSmith, Jones;"Lager; Halle 2";1234,5;-0,25;7;'-5;'=1+1;"say ""hi"""`;
  const cases = [
    // [locale, written]
    ['en-US', points],
    ['en-GB', points],
    ['de-DE', commas],
    ['fr-FR', commas],
    ['nl-NL', commas],
    ['de-AT', commas],
    // Swiss German writes a decimal point, unlike its neighbours.
    ['de-CH', points],
  ];
  for (const [locale, written] of cases) assert.equal(csv(rows, locale), written, locale);
});

test('csvFile puts a UTF-8 byte-order mark before the text, in every locale', () => {
  for (const locale of ['en-US', 'de-DE']) {
    const file = csvFile([['Müller', 2.5]], locale);
    assert.equal(file, '\uFEFF' + csv([['Müller', 2.5]], locale));
    assert.deepEqual([...new TextEncoder().encode(file).slice(0, 3)], [0xef, 0xbb, 0xbf]);
  }
});

function fakeToastElement() {
  const classes = new Set(['toast', 'hidden']);
  return {
    textContent: '',
    classList: {
      add: (c) => classes.add(c),
      remove: (c) => classes.delete(c),
      toggle: (c, on) => (on ? classes.add(c) : classes.delete(c)),
    },
    get hidden() {
      return classes.has('hidden');
    },
    get warning() {
      return classes.has('warn');
    },
  };
}

test('a second toast replaces the first and shows for its own full time', () => {
  mock.timers.enable({ apis: ['setTimeout'] });
  const el = fakeToastElement();
  try {
    withGlobals({ document: { getElementById: (id) => (id === 'toast' ? el : null) } }, () => {
      toast('First');
      assert.equal(el.hidden, false);
      mock.timers.tick(2000);
      toast('Second');
      assert.equal(el.textContent, 'Second');
      mock.timers.tick(2599);
      assert.equal(el.hidden, false, 'the first timer must not hide the second notice');
      mock.timers.tick(1);
      assert.equal(el.hidden, true);
    });
  } finally {
    mock.timers.reset();
  }
});

test('a warning keeps its full time; notices after it wait their turn', () => {
  mock.timers.enable({ apis: ['setTimeout'] });
  const el = fakeToastElement();
  try {
    withGlobals({ document: { getElementById: (id) => (id === 'toast' ? el : null) } }, () => {
      toast('No e-mail address', { warning: true });
      mock.timers.tick(300);
      toast('Email drafted');
      toast('Then this');
      assert.equal(el.textContent, 'No e-mail address');
      assert.equal(el.warning, true);
      mock.timers.tick(2300);
      assert.equal(el.textContent, 'Email drafted');
      assert.equal(el.warning, false);
      mock.timers.tick(2600);
      assert.equal(el.textContent, 'Then this');
      mock.timers.tick(2600);
      assert.equal(el.hidden, true);
      toast('Ordinary');
      toast('Replaces it at once');
      assert.equal(el.textContent, 'Replaces it at once');
    });
  } finally {
    mock.timers.reset();
  }
});

test('toast without a page does nothing', () => {
  assert.doesNotThrow(() => toast('no page here'));
});

test('download offers an in-memory file through a temporary link', async () => {
  mock.timers.enable({ apis: ['setTimeout'] });
  const events = [];
  const link = { style: {}, click: () => events.push('click'), remove: () => events.push('remove') };
  const fakeDocument = {
    createElement: (tag) => (assert.equal(tag, 'a'), link),
    body: { appendChild: (el) => events.push(el === link ? 'append' : 'other') },
  };
  let blob;
  const fakeURL = {
    createObjectURL: (b) => ((blob = b), 'blob:1'),
    revokeObjectURL: (u) => events.push('revoke ' + u),
  };
  try {
    withGlobals({ document: fakeDocument, URL: fakeURL, window: {} }, () => {
      download('clients.csv', 'a,b');
      assert.deepEqual(events, ['append', 'click']);
      assert.equal(link.download, 'clients.csv');
      assert.equal(link.href, 'blob:1');
      mock.timers.tick(500);
      assert.deepEqual(events, ['append', 'click', 'revoke blob:1', 'remove']);
    });
    assert.equal(blob.type, 'text/plain');
    assert.equal(await blob.text(), 'a,b');
  } finally {
    mock.timers.reset();
  }
});

test('download inside a native shell only sends the message', async () => {
  const sent = [];
  const bridge = { postMessage: async (m) => void sent.push(m) };
  const touched = () => assert.fail('the page must not make a file itself');
  await withGlobals(
    { window: { webkit: { messageHandlers: { native: bridge } } }, document: { createElement: touched } },
    async () => {
      download('backup.json', '{"a":1}', 'application/json');
      await new Promise((r) => setImmediate(r));
    },
  );
  assert.deepEqual(sent, [{ type: 'download', filename: 'backup.json', content: '{"a":1}' }]);
});

// Browser image pipeline stand-ins: the reader yields the file's "data URL", the image takes
// its size from the file, the canvas records what is drawn.
function imageGlobals({ width, height, readFails = false, decodeFails = false }) {
  const drawn = [];
  class FileReader {
    readAsDataURL(file) {
      setImmediate(() => {
        if (readFails) {
          this.error = new Error('read failed');
          this.onerror();
        } else {
          this.result = 'data:image/jpeg;base64,' + file.name;
          this.onload();
        }
      });
    }
  }
  class Image {
    set src(v) {
      setImmediate(() => {
        if (decodeFails) return this.onerror();
        this.width = width;
        this.height = height;
        this.onload();
      });
    }
  }
  const canvas = {
    getContext: () => ({ drawImage: (img, x, y, w, hh) => drawn.push([x, y, w, hh]) }),
    toDataURL: (type) => `${type}:${canvas.width}x${canvas.height}`,
  };
  const document = { createElement: (tag) => (assert.equal(tag, 'canvas'), canvas) };
  return { globals: { FileReader, Image, document }, drawn };
}

test('readImage shrinks wide pictures and keeps narrow ones', async () => {
  const cases = [
    [{ width: 300, height: 200 }, 600, 'image/png:300x200'],
    [{ width: 1200, height: 801 }, 600, 'image/png:600x401'],
    [{ width: 1201, height: 500 }, 600, 'image/png:600x250'],
  ];
  for (const [size, maxW, want] of cases) {
    const { globals, drawn } = imageGlobals(size);
    const url = await withGlobals(globals, () => readImage({ name: 'logo' }, maxW));
    assert.equal(url, want);
    assert.deepEqual(drawn[0].slice(2), want.split(':')[1].split('x').map(Number));
  }
});

test('readImage rejects files it cannot read or decode', async () => {
  for (const opts of [{ readFails: true }, { decodeFails: true }]) {
    const { globals } = imageGlobals({ width: 10, height: 10, ...opts });
    await assert.rejects(withGlobals(globals, () => readImage({ name: 'x' }, 600)));
  }
});

test('parseAmount reads amounts as people type them in their locale, and refuses the rest', () => {
  const rows = [
    // text, en-US, de-DE
    ['1,234.50', 1234.5, NaN],
    ['1.234,50', NaN, 1234.5],
    ['12,5', NaN, 12.5],
    ['12.5', 12.5, 12.5],
    ['-3', -3, -3],
    ['1e6', NaN, NaN],
    ['abc', NaN, NaN],
    ['', 0, 0],
    ['  7 ', 7, 7],
    ['1.234.567', NaN, 1234567],
    ['1,234,567.5', 1234567.5, NaN],
    ['12 345,5', NaN, 12345.5],
    ['1,2,3', NaN, NaN],
    ['12.5.1', NaN, NaN],
    ['$12', NaN, NaN],
    ['.5', 0.5, 0.5],
  ];
  for (const [t, us, de] of rows) {
    assert.equal(parseAmount(t, 'en-US'), us, `"${t}" in en-US`);
    assert.equal(parseAmount(t, 'de-DE'), de, `"${t}" in de-DE`);
  }
  assert.equal(parseAmount(12.5, 'de-DE'), 12.5, 'a number stays itself');
  assert.equal(parseAmount('1\u202f234,5', 'fr-FR'), 1234.5, 'French narrow spaces group thousands');
});
