// Calendar arithmetic across daylight-saving changes. The zone is fixed before the utilities
// are loaded so the 23- and 25-hour days fall where these cases expect them on any machine.
process.env.TZ = 'Europe/Berlin';

const { test } = await import('node:test');
const { default: assert } = await import('node:assert/strict');
const { daysBetween, addDays, addPeriod, parseDate, isoDate } = await import('../js/foundation/util.js');

test('the zone really has its daylight-saving changes here', () => {
  // Without this, every case below would pass trivially in a zone without a change.
  const offset = (y, m, d) => new Date(y, m - 1, d).getTimezoneOffset();
  assert.equal(offset(2024, 3, 30), -60);
  assert.equal(offset(2024, 4, 1), -120);
  assert.equal(offset(2024, 10, 28), -60);
});

test('daysBetween counts the short spring day and the long autumn day as one day each', () => {
  const cases = [
    ['2024-03-30', '2024-03-31', 1], // 23 hours
    ['2024-03-31', '2024-04-01', 1],
    ['2024-03-30', '2024-04-01', 2], // 47 hours
    ['2024-04-01', '2024-03-30', -2],
    ['2024-03-31', '2024-03-30', -1],
    ['2024-10-27', '2024-10-28', 1], // 25 hours
    ['2024-10-26', '2024-10-28', 2], // 49 hours
    ['2024-10-28', '2024-10-26', -2],
    ['2024-01-15', '2024-07-15', 182],
    ['2024-07-15', '2024-01-15', -182],
    ['2024-03-31', '2024-03-31', 0],
  ];
  for (const [a, b, want] of cases) assert.equal(daysBetween(a, b), want, `daysBetween(${a}, ${b})`);
});

test('addDays and addPeriod land on the calendar day across a change', () => {
  const cases = [
    [addDays('2024-03-30', 1), '2024-03-31'],
    [addDays('2024-03-31', -1), '2024-03-30'],
    [addDays('2024-10-27', 1), '2024-10-28'],
    [addDays('2024-10-28', -1), '2024-10-27'],
    [addDays('2024-03-01', 60), '2024-04-30'],
    [addPeriod('2024-03-25', 'weekly'), '2024-04-01'],
    [addPeriod('2024-10-20', 'biweekly'), '2024-11-03'],
  ];
  for (const [got, want] of cases) assert.equal(got, want);
});

test('parseDate gives local midnight on the day of a change', () => {
  for (const s of ['2024-03-31', '2024-10-27']) {
    const d = parseDate(s);
    assert.equal(d.getHours(), 0);
    assert.equal(isoDate(d), s);
  }
});
