// Page-wide helpers of plain data: identifiers, escaping, reading numbers, money rounding,
// calendar dates and CSV text. None of them touches the DOM or the storage, and none throws
// for ordinary input: each has a fixed fallback, so the model and Node tests build on them.
// Display formats live in display.js, browser-only helpers in browser.js.

const DAY_MS = 86400000;

// Time in base 36 keeps ids roughly ordered by creation; the random tail separates ids made
// in the same millisecond.
export function uid() {
  return Date.now().toString(36) + Math.random().toString(36).slice(2, 8);
}

const ESCAPES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };

// Text made safe for element content and for quoted attribute values alike.
export function h(s) {
  if (s === null || s === undefined) return '';
  return String(s).replace(/[&<>"']/g, (c) => ESCAPES[c]);
}

// Reads the leading decimal number of a value the way a decimal reader does ("12kg" is 12,
// " 7" is 7, "1e3" is 1000); anything that does not read as a finite number is 0.
export function num(v) {
  let n;
  if (typeof v === 'number') n = v;
  else {
    try {
      n = parseFloat(String(v));
    } catch {
      return 0; // objects whose text conversion throws
    }
  }
  return Number.isFinite(n) ? n : 0;
}

// The decimal and group separators a locale writes numbers with ("." and "," in en-US,
// "," and "." in de-DE), remembered per locale. An unknown locale reads like en-US.
const separatorCache = new Map();

export function separatorsOf(locale) {
  const key = text(locale);
  if (!separatorCache.has(key)) {
    let decimal = '.';
    let group = ',';
    try {
      for (const p of new Intl.NumberFormat(key || undefined).formatToParts(12345.6)) {
        if (p.type === 'decimal') decimal = p.value;
        if (p.type === 'group') group = p.value;
      }
    } catch {
      // keep the defaults
    }
    separatorCache.set(key, { decimal, group });
  }
  return separatorCache.get(key);
}

const SPACES = /[\s\u00a0\u202f]/g;

// Whether digit groups read as thousands: a first group of one to three digits, then groups of
// three (or of two before the last three, as Indian numbers are written).
function isGrouped(parts) {
  if (parts.length === 1) return /^\d+$/.test(parts[0]);
  if (!/^\d{1,3}$/.test(parts[0]) || !/^\d{3}$/.test(parts.at(-1))) return false;
  return parts.slice(1, -1).every((p) => /^\d{2,3}$/.test(p));
}

function count(t, ch) {
  return t.split(ch).length - 1;
}

// A typed amount read as the person means it: the locale's decimal separator and the point
// both mark decimals, the locale's group separator (and spaces) may group thousands, a leading
// sign is kept. Empty text is 0. Anything else (letters, exponents, groups that are not
// thousands, a separator that is neither) is NaN, never a silently different number: "12,50"
// in a locale that groups with commas is refused rather than read as 1250.
export function parseAmount(value, locale) {
  if (typeof value === 'number') return Number.isFinite(value) ? value : NaN;
  const seps = separatorsOf(locale);
  const group = seps.group.replace(SPACES, ' ');
  const decimal = seps.decimal;
  let t = text(value).trim().replace(SPACES, ' ');
  if (t === '') return 0;
  let sign = '';
  if ('-+\u2212'.includes(t[0])) {
    sign = t[0] === '+' ? '' : '-';
    t = t.slice(1).trim();
  }
  // Where the decimals start: the locale's own mark when it is there; else the point, unless
  // the point is this locale's group mark and appears more than once ("1.234.567" in de-DE).
  let at = -1;
  if (decimal !== '.' && t.includes(decimal)) at = t.lastIndexOf(decimal);
  else if (t.includes('.') && !(group === '.' && count(t, '.') > 1)) at = t.lastIndexOf('.');
  const whole = at >= 0 ? t.slice(0, at) : t;
  const frac = at >= 0 ? t.slice(at + 1) : '';
  if (!/^\d*$/.test(frac) || (whole === '' && frac === '')) return NaN;
  let digits = '0';
  if (whole !== '') {
    // Swiss numbers group with an apostrophe, typed straight or curly.
    const marks = new Set("'\u2019".includes(group) ? [' ', "'", '\u2019'] : [' ', group]);
    const parts = [];
    let cur = '';
    for (const ch of whole) {
      if (marks.has(ch)) {
        parts.push(cur);
        cur = '';
      } else cur += ch;
    }
    parts.push(cur);
    if (!isGrouped(parts)) return NaN;
    digits = parts.join('');
  }
  const n = Number(sign + digits + '.' + (frac || '0'));
  return Number.isFinite(n) ? n : NaN;
}

// Cents, halves upwards. A step of 2^-52 relative to n lifts values stored just below a half
// (1.005 is held as 1.00499999...) over it, so they round the way a person reading the figure
// expects. The step must scale with n: a fixed 2^-52 is less than one unit in the last place
// from 2 upwards and would leave 2.135 at 2.13.
export function round2(n) {
  return Math.round((n + Math.abs(n) * Number.EPSILON) * 100) / 100;
}

// A stored value as text: null and undefined read as "".
export function text(v) {
  return v === null || v === undefined ? '' : String(v);
}

// Whether a value is a complete YYYY-MM-DD date, as every stored date is written.
export function isDate(s) {
  return /^\d{4}-\d{2}-\d{2}$/.test(text(s));
}

// Whether a value is a date that exists on the calendar (no 30 February).
// Worked out without a Date: an e-invoice checks every date it carries. A year before 100 is
// a slip of the keyboard, not a day a document is dated on.
const MONTH_DAYS = [31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31];
export function isCalendarDay(s) {
  if (!isDate(s)) return false;
  const t = text(s);
  const y = Number(t.slice(0, 4));
  const m = Number(t.slice(5, 7));
  const d = Number(t.slice(8, 10));
  if (y < 100 || m < 1 || m > 12 || d < 1) return false;
  const leap = y % 4 === 0 && (y % 100 !== 0 || y % 400 === 0);
  return d <= (m === 2 && leap ? 29 : MONTH_DAYS[m - 1]);
}

// A plain object of a record's kind: not null, not a list.
export function isRecord(v) {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

export function clone(o) {
  return o === undefined ? undefined : JSON.parse(JSON.stringify(o));
}

export function pad(n) {
  return String(n).padStart(2, '0');
}

export function isoDate(d) {
  return d.getFullYear() + '-' + pad(d.getMonth() + 1) + '-' + pad(d.getDate());
}

export function today() {
  return isoDate(new Date());
}

// Local midnight of a YYYY-MM-DD day. setFullYear keeps years below 100 literal instead of
// turning them into 19xx; out-of-range days roll over as local date arithmetic does.
export function parseDate(s) {
  const [y, m, d] = String(s).split('-').map(Number);
  const date = new Date(2000, 0, 1);
  date.setFullYear(y, m - 1, d);
  return date;
}

// Calendar arithmetic through the local date fields, so a daylight-saving change (a 23 or
// 25 hour day) never shifts the result.
export function addDays(s, n) {
  const d = parseDate(s);
  d.setDate(d.getDate() + n);
  return isoDate(d);
}

const PERIOD_MONTHS = { monthly: 1, quarterly: 3, yearly: 12 };

// One period later. Month steps go through the 1st so that a long month's last day clamps to
// the end of a shorter month instead of spilling into the next one.
export function addPeriod(s, freq) {
  if (freq === 'weekly') return addDays(s, 7);
  if (freq === 'biweekly') return addDays(s, 14);
  const months = Object.hasOwn(PERIOD_MONTHS, freq) ? PERIOD_MONTHS[freq] : 1;
  const d = parseDate(s);
  const day = d.getDate();
  d.setDate(1);
  d.setMonth(d.getMonth() + months);
  const lastDay = new Date(d.getFullYear(), d.getMonth() + 1, 0).getDate();
  d.setDate(Math.min(day, lastDay));
  return isoDate(d);
}

// Rounding, not truncation: local days of 23 or 25 hours still count as one day.
export function daysBetween(a, b) {
  return Math.round((parseDate(b) - parseDate(a)) / DAY_MS);
}

// A text cell that a spreadsheet would read as a formula (it starts with =, +, - or @, or with
// a tab or carriage return that some programs skip before looking) is written with an
// apostrophe in front, so the spreadsheet shows it as text and never runs it. Numbers are
// passed as JS numbers and written as they are, so amounts (negative ones too) stay numbers:
// callers mark a cell as a number by its type, never by its text.
const FORMULA_START = /^[=+\-@\t\r]/;

// The marks of a spreadsheet file for a locale. Where numbers are written with a decimal comma
// (de-DE, fr-FR, nl-NL, ...), spreadsheets take the comma for the decimal mark and split cells
// at semicolons: a comma-separated file opens there as one column with its numbers misread.
export function csvMarks(locale) {
  return separatorsOf(locale).decimal === ',' ? { sep: ';', decimal: ',' } : { sep: ',', decimal: '.' };
}

function csvCell(v, marks) {
  let s = text(v);
  if (typeof v === 'number') return s.replace('.', marks.decimal);
  if (typeof v === 'string' && FORMULA_START.test(s)) s = "'" + s;
  return s.includes(marks.sep) || /["\n]/.test(s) ? '"' + s.replace(/"/g, '""') + '"' : s;
}

// The rows as spreadsheet text in the conventions of the locale (csvMarks).
export function csv(rows, locale) {
  const marks = csvMarks(locale);
  return rows.map((row) => row.map((v) => csvCell(v, marks)).join(marks.sep)).join('\n');
}

// The rows as a file to save: csv text behind a UTF-8 byte-order mark. Without the mark Excel
// reads the file in the computer's old code page, in every locale, so a client called Müller
// or an amount in € comes out garbled; the other spreadsheets and text readers take the mark
// as UTF-8 and drop it.
export function csvFile(rows, locale) {
  return '\uFEFF' + csv(rows, locale);
}
