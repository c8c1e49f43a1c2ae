// Tax rates as typed into the settings and the item form: one rate, a list of them, in the
// decimal mark of the business's locale, each from 0 to 100 %, and refused with the reason.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readRate, readRateList, rateListText } from '../js/foundation/rates.js';

test('a list of rates reads in the locale: commas part rates unless they mark decimals', () => {
  const cases = [
    // [typed, locale, rates]
    ['19, 7', 'en-US', [19, 7]],
    ['19,7', 'en-US', [19, 7]],
    ['7.5%, 0 %', 'en-US', [7.5, 0]],
    ['19 7 19', 'en-US', [19, 7]], // each rate once, in the order typed
    ['  20;  5  ', 'en-GB', [20, 5]],
    ['19; 7,5', 'de-DE', [19, 7.5]],
    ['19, 7,5', 'de-DE', [19, 7.5]],
    ['19,7', 'de-DE', [19.7]], // a German decimal comma, not two rates
    ['7.5', 'de-DE', [7.5]], // the point is read as decimals too
    ['5,5 %; 20 %', 'fr-FR', [5.5, 20]],
    ['100, 0', 'en-US', [100, 0]],
    ['', 'en-US', []],
    [' , ; ', 'de-DE', []],
  ];
  for (const [typed, locale, rates] of cases) {
    assert.deepEqual(readRateList(typed, locale), { rates }, `${typed} in ${locale}`);
  }
});

test('a list with one rate that cannot be read or lies outside 0–100 % is refused, naming that rate', () => {
  const cases = [
    ['19, abc', 'en-US', /^“abc” is not a rate — type it like 7\.5$/],
    ['19; x', 'de-DE', /^“x” is not a rate — type it like 7,5$/],
    ['19, 120', 'en-US', /^“120” is more than 100 % — a rate lies between 0 and 100 %$/],
    ['-5, 7', 'en-US', /^“-5” is below 0 % — a rate lies between 0 and 100 %$/],
    ['19; 100,5', 'de-DE', /^“100,5” is more than 100 %/],
  ];
  for (const [typed, locale, why] of cases) {
    const r = readRateList(typed, locale);
    assert.equal(r.rates, undefined, typed);
    assert.match(r.error, why, typed);
  }
});

test('one rate: empty is no rate of its own, the rest must read as 0–100 % in the locale', () => {
  const cases = [
    // [typed, locale, rate or error]
    ['', 'en-US', null],
    ['  ', 'de-DE', null],
    ['7,5', 'de-DE', 7.5],
    ['7,5 %', 'fr-FR', 7.5],
    ['7.5', 'en-US', 7.5],
    ['0', 'en-US', 0],
    ['-0', 'en-US', 0],
    ['100', 'en-US', 100],
    ['7,5', 'en-US', /is not a rate/], // a US comma groups thousands; "7,5" is no number there
    ['100.01', 'en-US', /more than 100 %/],
    ['-1', 'de-DE', /below 0 %/],
    ['19 7', 'en-US', /is not a rate/],
  ];
  for (const [typed, locale, want] of cases) {
    const r = readRate(typed, locale);
    if (want instanceof RegExp) assert.match(r.error, want, typed);
    else assert.deepEqual(r, { rate: want }, typed);
  }
  assert.ok(Object.is(readRate('-0', 'en-US').rate, 0));
});

test('a stored list shows in its field as text that reads back to the same list', () => {
  const lists = [[19, 7], [7.5, 0, 100], [5.5], [], [21, 10, 4.25]];
  const shown = [
    ['en-US', [19, 7], '19, 7'],
    ['de-DE', [19, 7.5], '19; 7,5'],
    ['fr-FR', [5.5, 20], '5,5; 20'],
  ];
  for (const [locale, rates, text] of shown) assert.equal(rateListText(rates, locale), text, locale);
  for (const locale of ['en-US', 'de-DE', 'fr-FR', 'de-CH', 'en-IN', 'nl-NL']) {
    for (const rates of lists) {
      assert.deepEqual(readRateList(rateListText(rates, locale), locale), { rates }, `${rates} in ${locale}`);
    }
  }
  // Anything in the stored list that is no number is not shown.
  assert.equal(rateListText([19, 'x', null, 7], 'en-US'), '19, 7');
  assert.equal(rateListText(undefined, 'en-US'), '');
});
