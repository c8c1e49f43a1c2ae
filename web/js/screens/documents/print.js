// The printed face of a document (renderDocHTML), printing through the browser or a native
// shell (printHTML, printDoc), and e-mail drafts through the user's own mail program
// (fmtTemplate, mailtoHref, emailDoc). The face and the templates are pure: they read the
// active business and return text, so Node tests import this module without a DOM.
import { state } from '../../foundation/state.js';
import { num, today, text } from '../../foundation/util.js';
import { money, fdate, qtyText } from '../../foundation/display.js';
import { toast } from '../../foundation/browser.js';
import { html, raw } from '../../foundation/html.js';
import { qrSvg } from '../../foundation/qr.js';
import { storage } from '../../foundation/storage.js';
import { route } from '../../foundation/shell.js';
import { save } from '../../sync/files.js';
import { calc } from '../../model/totals.js';
import { docLabel, docClient, isPrintedLine, markSent } from '../../model/documents.js';
import { shownGroups, breakdownOf, lineGroup } from '../../model/taxes.js';
import { docStatus } from '../../model/status.js';
import { invoicePayment } from '../../model/epc.js';

const DEFAULT_ACCENT = '#2f6fed';
const PRINT_DELAY_MS = 50;
const REDRAW_AFTER_EMAIL_MS = 200;
const EMAIL_NOTICE_MS = 300;

function settings() {
  return (state.db && state.db.settings) || {};
}

function business() {
  return settings().business || {};
}


// ---- E-mail templates ----

function templateValues(d) {
  const c = docClient(state.db, d);
  const t = calc(d);
  let due = '';
  if (d.type === 'invoice') due = fdate(d.dueDate);
  else if (d.type !== 'credit') due = fdate(d.validUntil);
  return {
    number: text(d.number),
    client: c ? text(c.contact) || text(c.name) : '',
    total: money(t.total),
    // Only invoices carry payments; a stray payment on another kind must not show as paid.
    balance: money(d.type === 'invoice' ? t.balance : t.total),
    due,
    business: text(business().name),
    doctype: docLabel(state.db, d.type).toLowerCase(),
    date: fdate(d.date),
  };
}

// One left-to-right pass: a filled-in value is never scanned again, so a client called
// "{total}" stays "{total}". Unknown words and other capitals are left as written.
export function fmtTemplate(tpl, d) {
  const values = templateValues(d);
  return text(tpl).replace(/\{([A-Za-z0-9_]+)\}/g, (whole, word) =>
    Object.hasOwn(values, word) ? values[word] : whole,
  );
}

// encodeURIComponent throws on a lone surrogate (half of an emoji cut off by a paste); such a
// half becomes U+FFFD so the draft still opens.
function encode(s) {
  const wellFormed = text(s).replace(
    /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g,
    '\uFFFD',
  );
  return encodeURIComponent(wellFormed);
}

export function mailtoHref(to, subject, body) {
  return 'mailto:' + encode(to) + '?subject=' + encode(subject) + '&body=' + encode(body);
}

// ---- Tax wording ----

// The wording the law asks of a document whose customer accounts for the tax itself. It names
// VAT whatever the business calls its tax: reverse charge is a rule of EU VAT.
export const REVERSE_CHARGE_NOTE =
  'Reverse charge: VAT to be accounted for by the recipient (Article 196, Council Directive 2006/112/EC)';

export function taxLabelOf(s) {
  return text(s && s.taxLabel).trim() || 'Tax';
}

// The tax's name inside a sentence: a plain word ("Tax", "Sales tax") in lower case, a name or
// an abbreviation ("VAT", "MwSt") as written.
function taxWord(s) {
  const label = taxLabelOf(s);
  return /^[A-Z][a-z]*( [a-z]+)*$/.test(label) ? label.toLowerCase() : label;
}

const percentFormats = new Map();

// A rate as the business's locale writes a percentage ("19%", "19 %", "7,7 %").
export function percentText(rate) {
  const locale = text(settings().locale);
  if (!percentFormats.has(locale)) {
    let f = null;
    try {
      f = new Intl.NumberFormat(locale || undefined, { style: 'percent', maximumFractionDigits: 3 });
    } catch {
      f = null;
    }
    percentFormats.set(locale, f);
  }
  const f = percentFormats.get(locale);
  return f ? f.format(num(rate) / 100) : num(rate) + '%';
}

// The name of a tax group: its rate when taxed, else what its lines are.
export function groupName(g, s) {
  switch (g.category) {
    case 'standard':
      return percentText(g.rate);
    case 'zero':
      return 'Zero-rated';
    case 'exempt':
      return 'Exempt';
    case 'outside':
      return 'Outside the scope of ' + taxWord(s);
    case 'reverse':
      return 'Reverse charge';
    default:
      return '';
  }
}

// Why exempt lines carry no tax, in the business's words ("" when it gave none).
export function exemptReason(s) {
  return text(s && s.exemptReason).trim();
}

// A line's cell in the line table: short, the breakdown below says the rest.
function lineTaxText(g, s) {
  if (g.category === 'standard') return percentText(g.rate);
  if (g.category === 'zero') return percentText(0);
  if (g.category === 'outside') return 'Out of scope';
  return groupName(g, s);
}

// ---- The printed face ----

// The colour goes into a style attribute; only a plain colour is let through, so a stray
// value cannot add other style rules to the printed page.
export function accentOf(s) {
  const c = text(s.accentColor).trim();
  return /^#[0-9a-f]{3,8}$/i.test(c) || /^[a-z]{3,20}$/i.test(c) ? c : DEFAULT_ACCENT;
}

// Logos and signatures are stored as image data URLs; anything else would make the page fetch
// from elsewhere when the document is shown.
export function imageSrc(v) {
  const s = text(v);
  return s.startsWith('data:image/') ? s : '';
}

// Shown lines joined by line breaks; the containers keep breaks (white-space: pre-line), so
// an address keeps its own lines too. Empty values are left out.
export function joinLines(list) {
  return list.filter((v) => text(v).trim() !== '').join('\n');
}

function isOnReceipt(d) {
  return d.termsDays === 0 || d.termsDays === '0';
}

function invoiceById(id) {
  if (!id || !state.db || !Array.isArray(state.db.invoices)) return undefined;
  return state.db.invoices.find((inv) => inv && inv.id === id);
}


function metaRows(d, t) {
  const label = docLabel(state.db, d.type);
  const rows = [
    [label + ' #', html`<b>${d.number}</b>`],
    ['Date', fdate(d.date)],
  ];
  if (d.type === 'invoice') {
    rows.push(['Due date', isOnReceipt(d) ? 'On receipt' : fdate(d.dueDate)]);
    rows.push(['Balance due', html`<b>${money(t.balance)}</b>`]);
  } else if (d.type === 'credit') {
    const inv = invoiceById(d.invoiceId);
    if (inv) rows.push(['Credited invoice', inv.number]);
    rows.push(['Credit total', html`<b>${money(t.total)}</b>`]);
  } else {
    rows.push(['Valid until', fdate(d.validUntil)]);
    rows.push(['Total', html`<b>${money(t.total)}</b>`]);
  }
  return rows.map(([k, v]) => html`<tr><td>${k}</td><td>${v}</td></tr>`);
}

function headBlock(d, t, s) {
  const biz = s.business || {};
  const logo = imageSrc(s.logo);
  const bizLines = joinLines([
    biz.address,
    biz.email,
    biz.phone,
    biz.website,
    text(biz.taxId).trim() ? 'Tax ID: ' + biz.taxId : '',
  ]);
  return html`<div class="doc-head">
<div>${logo ? html`<img class="logo" src="${logo}" alt="">` : ''}<div class="doc-biz">${text(biz.name) || 'Your Business'}</div></div>
<div></div>
<div class="doc-lines">${bizLines}</div>
<div><div class="doc-title">${docLabel(state.db, d.type)}</div><table class="doc-meta">${metaRows(d, t)}</table></div>
</div>`;
}

function partyBlock(d, stamp) {
  const c = docClient(state.db, d);
  const name = c ? text(c.name) : '';
  let lines = '';
  if (c) {
    lines = joinLines([
      text(c.contact) !== name ? c.contact : '',
      c.address,
      c.email,
      c.phone,
      text(c.taxId).trim() ? 'Tax ID: ' + c.taxId : '',
    ]);
  }
  // No line breaks of the markup's own inside .party: it keeps breaks as written.
  return html`<div class="party">${stamp}<h4>Bill to</h4><b>${name || '—'}</b>${lines ? '\n' + lines : ''}</div>`;
}

// With `rates`, each line shows the rate or category it is taxed under. Each figure carries
// its column's name, shown beside it where a narrow window stacks the line.
function itemRows(d, s, rates) {
  const lines = (Array.isArray(d.items) ? d.items : []).filter(isPrintedLine);
  if (lines.length === 0) return html`<tr><td colspan="${rates ? 5 : 4}" class="muted">No items</td></tr>`;
  return lines.map(
    (l) => html`<tr><td><b>${l.name}</b>${text(l.description) ? html`<div class="desc">${l.description}</div>` : ''}</td>
<td class="num" data-label="Qty">${qtyText(l.qty)}</td><td class="num" data-label="Rate">${money(l.rate)}</td>${
      rates ? html`<td class="num" data-label="${taxLabelOf(s)}">${lineTaxText(lineGroup(d, l, s), s)}</td>` : ''
    }<td class="num" data-label="Amount">${money(num(l.qty) * num(l.rate))}</td></tr>`,
  );
}

// The tax line of the totals names the rate when one rate is charged, and only the tax when
// the lines are charged at several (the breakdown then gives each).
function taxRowLabel(d, s) {
  const taxed = shownGroups(d, s).filter((g) => g.category === 'standard');
  const label = taxLabelOf(s);
  if (taxed.length > 1) return label;
  const rate = taxed.length === 1 ? taxed[0].rate : num(d.taxRate);
  return label + ' (' + rate + '%)';
}

function totalsBlock(d, t, s) {
  const row = (label, value, cls) => html`<div class="${cls || ''}"><span>${label}</span><span>${value}</span></div>`;
  const rows = [row('Subtotal', money(t.sub))];
  if (t.disc !== 0) {
    const pct = d.discountType === '%' ? ' (' + num(d.discountValue) + '%)' : '';
    rows.push(row('Discount' + pct, money(-t.disc)));
  }
  if (t.tax !== 0) rows.push(row(taxRowLabel(d, s), money(t.tax)));
  if (t.shipping !== 0) rows.push(row('Shipping', money(t.shipping)));
  rows.push(row(d.type === 'credit' ? 'Total credit' : 'Total', money(t.total), 'grand'));
  if (d.type === 'invoice' && t.paid !== 0) {
    rows.push(row('Paid', money(-t.paid)));
    rows.push(row('Balance due', money(t.balance), 'due'));
  }
  return html`<div class="doc-totals">${rows}</div>`;
}

// Net and tax of each group; an untaxed group says what its lines are, exempt ones why.
function breakdownBlock(groups, s) {
  const label = taxLabelOf(s);
  const reason = exemptReason(s);
  // The reason takes a row of its own under its group, across the table, so a long legal
  // reference does not squeeze the figures.
  const rows = groups.map((g) => {
    const why = g.category === 'exempt' && reason;
    return html`<tr class="${why ? 'has-why' : ''}"><td>${groupName(g, s)}</td><td class="num">${money(g.net)}</td><td class="num">${money(g.tax)}</td></tr>${
      why ? html`<tr class="why"><td colspan="3">${reason}</td></tr>` : ''
    }`;
  });
  return html`<table class="doc-taxes"><thead><tr><th>${label} rate</th><th class="num">Net</th><th class="num">${label}</th></tr></thead>
<tbody>${rows}</tbody></table>`;
}

// The payment QR code beside the totals: an unpaid invoice in euros of a business with an IBAN
// gets one the customer's banking app reads to fill in the transfer.
function payBlock(d) {
  const pay = invoicePayment(state.db, d);
  return pay ? payFigure(pay) : '';
}

// A payment code ({ payload, amount }) with its caption, for documents and statements.
export function payFigure(pay) {
  const caption = 'Scan to pay ' + money(pay.amount);
  return html`<figure class="doc-pay">${raw(qrSvg(pay.payload, caption))}<figcaption>Scan to pay<br><b>${money(pay.amount)}</b></figcaption></figure>`;
}

// A reverse-charge document says who accounts for the tax, and under whose VAT number.
function reverseBlock(d) {
  if (d.reverseCharge !== true) return '';
  const c = docClient(state.db, d);
  const vat = c ? text(c.taxId).trim() : '';
  return html`<div class="doc-taxnote"><p>${REVERSE_CHARGE_NOTE}</p>${vat ? html`<p>Customer VAT number: ${vat}</p>` : ''}</div>`;
}

function notesBlock(d, s) {
  const blocks = [];
  if (d.type === 'invoice') blocks.push(['Payment instructions', s.paymentInstructions]);
  blocks.push(['Notes', d.notes], ['Terms & conditions', d.terms]);
  const shown = blocks.filter(([, body]) => text(body) !== '');
  if (shown.length === 0) return '';
  return html`<div class="doc-notes">${shown.map(([head, body]) => html`<div><h4>${head}</h4><p>${body}</p></div>`)}</div>`;
}

function signatureBlock(s) {
  const sig = imageSrc(s.signature);
  if (!sig) return '';
  const name = text((s.business || {}).name);
  return html`<div class="doc-sign"><img src="${sig}" alt="">${name ? html`<div>${name}</div>` : ''}</div>`;
}

// The whole printed page of a document, stored or not (the editor previews its working copy).
export function renderDocHTML(d) {
  const s = settings();
  const t = calc(d);
  const stamp = d.type === 'invoice' && docStatus(state.db, d, today()) === 'paid' ? html`<div class="stamp">PAID</div>` : '';
  const groups = breakdownOf(d, s);
  // A line's own rate is worth a column only when the lines are not all taxed alike.
  const rates = !!groups && groups.length > 1;
  const totals = totalsBlock(d, t, s);
  const pay = payBlock(d);
  return html`<div class="doc" style="--doc-accent: ${accentOf(s)}">
${headBlock(d, t, s)}
<div class="doc-bar"></div>
${partyBlock(d, stamp)}
<table class="doc-items item-lines${rates ? ' with-rates' : ''}"><thead><tr><th>Description</th><th class="num col-qty">Qty</th><th class="num col-rate">Rate</th>${
    rates ? html`<th class="num col-tax">${taxLabelOf(s)}</th>` : ''
  }<th class="num col-amount">Amount</th></tr></thead>
<tbody>${itemRows(d, s, rates)}</tbody></table>
${groups || pay ? html`<div class="doc-sums">${totals}${pay}${groups ? breakdownBlock(groups, s) : ''}</div>` : totals}
${reverseBlock(d)}
${notesBlock(d, s)}
${signatureBlock(s)}
</div>`;
}

// ---- Printing ----

// The title to restore once printing has been handed over. Kept across overlapping calls, so
// a second print within the delay does not take the first one's title for the page's own.
let titleBefore = null;

export function printHTML(markup, title) {
  const doc = globalThis.document;
  doc.getElementById('printArea').innerHTML = String(markup);
  if (titleBefore === null) titleBefore = doc.title;
  doc.title = title;
  setTimeout(() => {
    try {
      if (storage.native()) storage.post({ type: 'print', title });
      else globalThis.window.print();
    } finally {
      if (titleBefore !== null) doc.title = titleBefore;
      titleBefore = null;
    }
  }, PRINT_DELAY_MS);
}

// "<Label> <number> - <client>": the browser offers the title as the PDF's file name.
export function printTitle(d) {
  const c = docClient(state.db, d);
  const name = c ? text(c.name) : '';
  return docLabel(state.db, d.type) + ' ' + text(d.number) + (name ? ' - ' + name : '');
}

export function printDoc(d) {
  printHTML(renderDocHTML(d), printTitle(d));
}

// ---- E-mail ----

export function emailDoc(d, reminder) {
  const s = settings();
  const subject = fmtTemplate(reminder ? s.reminderSubject : s.emailSubject, d);
  const body = fmtTemplate(reminder ? s.reminderBody : s.emailBody, d);
  const c = docClient(state.db, d);
  // The browser hands a mailto: address to the mail program; the page itself stays.
  globalThis.location.href = mailtoHref(c ? text(c.email) : '', subject, body);
  markSent(d, today());
  save();
  setTimeout(route, REDRAW_AFTER_EMAIL_MS);
  setTimeout(() => toast('Email drafted — use “Download PDF” and attach it before sending'), EMAIL_NOTICE_MS);
}

