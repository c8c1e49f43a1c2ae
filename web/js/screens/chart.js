// The bar charts of the dashboard and the reports: plain markup styled by the sheet, no
// drawing library. A fill's height is its value's share of the chart's top, carried in
// data-h (percent) and set by setBarHeights once the markup is in the page, because markup
// takes no inline styles.
import { html } from '../foundation/html.js';
import { money, fmtDate, monthName } from '../foundation/display.js';
import { daysBetween } from '../foundation/util.js';
import { labelStep, monthKey } from '../model/figures.js';

// Percent of the top, never below zero; one decimal is finer than a pixel of a 180 px chart.
function share(value, top) {
  return Math.round((Math.max(0, value) / top) * 1000) / 10;
}

// One series over YYYY-MM months: received by month on the reports screen.
export function barsHTML(keys, values, locale) {
  const top = Math.max(1, ...values);
  return html`<div class="chart">${keys.map(
    (k, i) =>
      html`<div class="bar" title="${monthName(k, locale)} ${k.slice(0, 4)}: ${money(values[i])}"><div class="fills"><div class="fill" data-h="${share(
        values[i],
        top,
      )}"></div></div><div class="lbl">${monthName(k, locale)}</div></div>`,
  )}</div>`;
}

// The buckets of dashBuckets, grouped `by` day, week or month, each given its `label`, its
// `sub` (a year or "": the second label line of month bars) and its `title`, in the locale.
// Returns the buckets.
export function labelBuckets(buckets, by, locale) {
  if (buckets.length === 0) return buckets;
  const from = buckets[0].from;
  const to = buckets[buckets.length - 1].to;
  const days = daysBetween(from, to) + 1;
  const years = from.slice(0, 4) !== to.slice(0, 4);
  buckets.forEach((b, i) => {
    if (by === 'day') {
      b.label = fmtDate(b.from, locale, days <= 7 ? { weekday: 'short' } : { day: 'numeric' });
      b.sub = '';
      b.title = fmtDate(b.from, locale, { weekday: 'short', day: 'numeric', month: 'short', year: 'numeric' });
    } else if (by === 'week') {
      b.label = fmtDate(b.from, locale, { day: 'numeric', month: 'short' });
      b.sub = '';
      b.title = 'Week of ' + b.label + ' – ' + fmtDate(b.to, locale, { day: 'numeric', month: 'short', year: 'numeric' });
    } else {
      b.label = monthName(monthKey(b.from), locale);
      b.sub = years && (i === 0 || b.from.slice(5, 7) === '01') ? b.from.slice(0, 4) : '';
      b.title = fmtDate(b.from, locale, { month: 'long', year: 'numeric' });
    }
  });
  return buckets;
}

// A blank label keeps its line, so every bar stands on the same base line.
const BLANK = '\u00a0';

// A label line under a bar; a blank one is hidden from screen readers, so it adds nothing to
// the bar's name.
function labelLine(text, cls) {
  return text ? html`<span class="${cls}">${text}</span>` : html`<span class="${cls}" aria-hidden="true">${BLANK}</span>`;
}

// Invoiced against received per bucket. Each bar is a button (so Enter and Space select it
// as a click does) carrying data-act="bar" and its index in data-i; `selected` is the index
// of the bar whose details are open, or -1. A labelled bar is named by the label under it, as
// speech input users would say it ("Jan 2025"), and its figures are in the title, which
// screen readers read as its description; a bar without a label is named by its title.
export function chartHTML(buckets, bars, selected) {
  let top = 1;
  for (const b of bars) top = Math.max(top, b.invoiced, b.received);
  const dense = buckets.length > 16;
  const k = labelStep(buckets.length);
  const subs = buckets.some((b) => b.sub);
  const cls = 'chart' + (dense ? ' dense' : '') + (selected >= 0 ? ' has-sel' : '');
  return html`<div class="legend"><span><span class="sw inv"></span>Invoiced</span><span><span class="sw"></span>Received</span></div>
<div class="${cls}">${buckets.map((b, i) => {
    const v = bars[i];
    const tip = `${b.title}\nInvoiced: ${money(v.invoiced)}\nReceived: ${money(v.received)}\nClick for details`;
    return html`<button type="button" class="bar${i === selected ? ' sel' : ''}" data-act="bar" data-i="${i}" title="${tip}" aria-pressed="${
      i === selected ? 'true' : 'false'
    }"><span class="fills"><span class="fill inv" data-h="${share(v.invoiced, top)}"></span><span class="fill" data-h="${share(
      v.received,
      top,
    )}"></span></span>${labelLine(i % k === 0 && b.label, 'lbl')}${subs ? labelLine(b.sub, 'lbl sub') : ''}</button>`;
  })}</div>`;
}

// Gives every fill under `root` the height its data-h names.
export function setBarHeights(root) {
  for (const el of root.querySelectorAll('.chart .fill[data-h]')) el.style.height = el.dataset.h + '%';
}
