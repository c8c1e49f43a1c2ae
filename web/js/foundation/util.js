// Page-wide helpers: identifiers, escaping, reading numbers, money rounding, calendar dates,
// display formats for the current business, the notices, file downloads, CSV text and images.
// None of them touches the DOM at import time, and none throws for ordinary input: each has a
// fixed fallback, so Node tests import this module directly.
import { state } from './state.js';
import { storage } from './storage.js';

const DAY_MS = 86400000;
const TOAST_MS = 2600;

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

function currentSettings() {
  return (state.db && state.db.settings) || {};
}

// Formatters are costly to build and lists format thousands of figures per draw, so each
// locale and currency pair is built once. A refused pair is remembered as null.
const numberFormats = new Map();
const dateFormats = new Map();

function cachedFormat(cache, key, make) {
  if (!cache.has(key)) {
    let f = null;
    try {
      f = make();
    } catch {
      f = null;
    }
    cache.set(key, f);
  }
  return cache.get(key);
}

export function money(n) {
  const s = currentSettings();
  const amount = num(n);
  const locale = s.locale || undefined;
  const currency = s.currency || 'USD';
  const f = cachedFormat(
    numberFormats,
    (locale || '') + '|' + currency,
    () => new Intl.NumberFormat(locale, { style: 'currency', currency }),
  );
  if (f) {
    try {
      return f.format(amount);
    } catch {
      // fall through to the plain form
    }
  }
  return (s.currency || '') + ' ' + amount.toFixed(2);
}

export function fdate(s) {
  if (!s) return '';
  const locale = currentSettings().locale || undefined;
  const f = cachedFormat(
    dateFormats,
    locale || '',
    () => new Intl.DateTimeFormat(locale, { dateStyle: 'medium' }),
  );
  if (!f) return s;
  try {
    return f.format(parseDate(s)); // an invalid date throws here
  } catch {
    return s;
  }
}

let toastTimer = null;

// One notice at a time: a new one replaces the text and restarts the full time.
export function toast(msg) {
  const el = globalThis.document && globalThis.document.getElementById('toast');
  if (!el) return;
  el.textContent = msg;
  el.classList.remove('hidden');
  clearTimeout(toastTimer);
  toastTimer = setTimeout(() => {
    el.classList.add('hidden');
    toastTimer = null;
  }, TOAST_MS);
}

// A notice that stays until the user closes it, for news that holds links to follow (what a
// merge of two computers' changes left to check). `lines` is a list of lines, each a list of
// pieces: a string is text, { text, href } a link. The notice is built from text nodes and
// links, never from markup, so record text in it cannot become page markup. A new notice
// replaces the one showing; an empty list closes it.
export function notice(lines) {
  const doc = globalThis.document;
  if (!doc) return;
  let el = doc.getElementById('notice');
  if (!el) {
    el = doc.createElement('div');
    el.id = 'notice';
    el.className = 'notice';
    el.setAttribute('role', 'status');
    doc.body.appendChild(el);
  }
  el.replaceChildren();
  if (lines.length === 0) {
    el.remove();
    return;
  }
  const close = doc.createElement('button');
  close.type = 'button';
  close.className = 'notice-close';
  close.setAttribute('aria-label', 'Close notice');
  close.textContent = '×';
  close.addEventListener('click', () => el.remove());
  el.appendChild(close);
  for (const line of lines) {
    const p = doc.createElement('p');
    for (const piece of line) {
      if (typeof piece === 'string') {
        p.appendChild(doc.createTextNode(piece));
        continue;
      }
      const a = doc.createElement('a');
      // Only in-page addresses: a link in a notice never leaves the page.
      a.href = String(piece.href).startsWith('#/') ? piece.href : '#/';
      a.textContent = piece.text;
      p.appendChild(a);
    }
    el.appendChild(p);
  }
}

export function download(filename, content, type) {
  if (storage.native()) {
    storage.post({ type: 'download', filename, content });
    return;
  }
  const doc = globalThis.document;
  const url = URL.createObjectURL(new Blob([content], { type: type || 'text/plain' }));
  const a = doc.createElement('a');
  a.href = url;
  a.download = filename;
  a.style.display = 'none';
  doc.body.appendChild(a);
  a.click();
  // Some engines start the download after the click returns; keep the file alive a moment.
  setTimeout(() => {
    URL.revokeObjectURL(url);
    a.remove();
  }, 500);
}

function csvCell(v) {
  const s = text(v);
  return /[",\n]/.test(s) ? '"' + s.replace(/"/g, '""') + '"' : s;
}

export function csv(rows) {
  return rows.map((row) => row.map(csvCell).join(',')).join('\n');
}

// A PNG data URL of the picture, scaled down (never up) to at most maxW pixels wide.
export function readImage(file, maxW) {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onerror = () => reject(reader.error || new Error('The file could not be read'));
    reader.onload = () => {
      const img = new Image();
      img.onerror = () => reject(new Error('The image could not be read'));
      img.onload = () => {
        try {
          const scale = Math.min(1, maxW / img.width);
          const canvas = globalThis.document.createElement('canvas');
          canvas.width = Math.round(img.width * scale);
          canvas.height = Math.round(img.height * scale);
          canvas.getContext('2d').drawImage(img, 0, 0, canvas.width, canvas.height);
          resolve(canvas.toDataURL('image/png'));
        } catch (e) {
          reject(e);
        }
      };
      img.src = reader.result;
    };
    reader.readAsDataURL(file);
  });
}
