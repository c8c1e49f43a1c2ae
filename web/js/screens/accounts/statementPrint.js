// The printed statement of account (renderStatementHTML) and the statement e-mail draft
// (statementEmail, emailStatement). The statement sits on the same page frame as a printed
// document and prints through the same print area; its figures all come from statementData.
// The face and the e-mail text are pure: they read the active business and return text, so
// Node tests import this module without a DOM.
import { state } from '../../foundation/state.js';
import { text, today } from '../../foundation/util.js';
import { money, fdate } from '../../foundation/display.js';
import { html } from '../../foundation/html.js';
import { statementPayment } from '../../model/epc.js';
import { toast } from '../../foundation/browser.js';
import { mailtoHref, accentOf, imageSrc, joinLines, payFigure } from '../documents/print.js';
import { statementData, healthText, healthDetail, dayCount, HEALTH, BUCKETS } from '../../model/ledger.js';
import { SETTLED } from '../../model/totals.js';

const EMAIL_NOTICE_MS = 300;

function settings() {
  return (state.db && state.db.settings) || {};
}

function taxLine(id) {
  return text(id).trim() ? 'Tax ID: ' + id : '';
}

// The statement's figures with its texts formatted for the active business.
function figuresOf(c, from, to, idx) {
  return statementData(state.db, c.id, from, to, { idx, fdate, today: today() });
}

// ---- The printed face ----

function headBlock(st, from, s) {
  const biz = s.business || {};
  const logo = imageSrc(s.logo);
  const period = from ? fdate(from) + ' – ' + fdate(st.end) : 'All activity to ' + fdate(st.end);
  const meta = [
    ['Statement date', fdate(st.end)],
    ['Period', period],
    ['Amount due', html`<b>${money(st.closing)}</b>`],
  ];
  return html`<div class="doc-head">
<div>${logo ? html`<img class="logo" src="${logo}" alt="">` : ''}<div class="doc-biz">${text(biz.name) || 'Your Business'}</div></div>
<div></div>
<div class="doc-lines">${joinLines([biz.address, biz.email, biz.phone, biz.website, taxLine(biz.taxId)])}</div>
<div><div class="doc-title">Statement</div><table class="doc-meta">${meta.map(([k, v]) => html`<tr><td>${k}</td><td>${v}</td></tr>`)}</table></div>
</div>`;
}

function partyBlock(c) {
  const name = text(c.name);
  const lines = joinLines([text(c.contact) !== name ? c.contact : '', c.address, c.email, c.phone, taxLine(c.taxId)]);
  // No line breaks of the markup's own inside .party: it keeps breaks as written.
  return html`<div class="party"><h4>Statement for</h4><b>${name}</b>${lines ? '\n' + lines : ''}</div>`;
}

function accountBox(st) {
  const h = HEALTH[st.status];
  const last = st.lastPay
    ? html`<div class="fig">${money(st.lastPay.credit)}</div><small class="muted">${fdate(st.lastPay.date)}</small>`
    : html`<div class="fig">—</div>`;
  return html`<div class="acct-box ${st.status}">
<div><h4>Account status</h4><div class="acct-status">${h.label}</div><small>${healthDetail(st.status, st, money)}</small></div>
<div><h4>Amount due</h4><div class="fig">${money(Math.max(0, st.closing))}</div></div>
<div><h4>Overdue</h4><div class="fig${st.overdue > 0 ? ' red' : ''}">${money(st.overdue)}</div></div>
<div><h4>Last payment</h4>${last}</div>
</div>`;
}

function outstandingBlock(st) {
  if (st.outstanding.length === 0) return '';
  const rows = st.outstanding.map(
    (o) => html`<tr${o.late > 0 ? html` class="late"` : ''}><td><b>${o.inv.number}</b></td><td class="nowrap">${fdate(
      o.inv.date,
    )}</td><td class="nowrap">${fdate(o.inv.dueDate)}</td><td>${
      o.late > 0 ? html`<b>${dayCount(o.late)} overdue</b>` : 'Not yet due'
    }</td><td class="num"><b>${money(o.due)}</b></td></tr>`,
  );
  return html`<h3>Outstanding invoices</h3>
<table class="doc-items"><thead><tr><th>Invoice</th><th>Date</th><th>Due date</th><th>Status</th><th class="num">Amount due</th></tr></thead>
<tbody>${rows}</tbody></table>`;
}

function activityBlock(st, from) {
  const amount = (n) => (n !== 0 ? money(n) : '');
  const rows = [];
  if (from) {
    rows.push(
      html`<tr><td class="nowrap">${fdate(from)}</td><td><b>Opening balance</b></td><td></td><td></td><td class="num">${money(
        st.opening,
      )}</td></tr>`,
    );
  }
  if (st.rows.length === 0) {
    rows.push(html`<tr><td colspan="5" class="muted">No activity in this period.</td></tr>`);
  }
  for (const e of st.rows) {
    rows.push(
      html`<tr><td class="nowrap">${fdate(e.date)}</td><td><b>${e.desc}</b>${
        e.sub ? html`<div class="desc">${e.sub}</div>` : ''
      }</td><td class="num">${amount(e.debit)}</td><td class="num">${amount(e.credit)}</td><td class="num">${money(
        e.balance,
      )}</td></tr>`,
    );
  }
  return html`<h3>Account activity</h3>
<table class="doc-items stmt-activity"><thead><tr><th class="c-date">Date</th><th>Details</th><th class="num c-charge">Charges</th><th class="num c-pay">Payments &amp; credits</th><th class="num c-bal">Balance</th></tr></thead>
<tbody>${rows}</tbody></table>`;
}

function agingBlock(st) {
  const credit = st.unapplied > SETTLED;
  if (!(st.closing > SETTLED) && !credit) return '';
  const cols = BUCKETS.filter((b) => b === 'current' || st.aging[b] !== 0).map((b) => [
    b === 'current' ? 'Not yet due' : b + ' days',
    money(st.aging[b]),
  ]);
  if (credit) cols.push(['Unapplied credit', money(-st.unapplied)]);
  return html`<table class="doc-items ageing"><thead><tr>${cols.map(([k]) => html`<th class="num">${k}</th>`)}</tr></thead>
<tbody><tr>${cols.map(([, v]) => html`<td class="num">${v}</td>`)}</tr></tbody></table>`;
}

function instructionsBlock(st, s) {
  if (!(st.closing > SETTLED) || text(s.paymentInstructions) === '') return '';
  return html`<div class="doc-notes"><div><h4>Payment instructions</h4><p>${s.paymentInstructions}</p></div></div>`;
}

// The amount due, with the payment QR code beside it when the business prints one on
// statements; its reference names the statement.
function dueBlock(c, st, to) {
  const due = html`<div class="doc-totals"><div class="grand"><span>Amount due</span><span>${money(st.closing)}</span></div></div>`;
  const pay = statementPayment(state.db, st.closing, 'Statement ' + text(to) + ' ' + text(c.name));
  if (!pay) return due;
  return html`<div class="doc-sums">${due}${payFigure(pay)}</div>`;
}

// One client's statement as one printable page. `idx` (a ledgerIndex of this draw) spares
// building another when many statements are drawn at once.
export function renderStatementHTML(c, from, to, { idx } = {}) {
  const s = settings();
  const st = figuresOf(c, from, to, idx);
  return html`<div class="doc stmt" style="--doc-accent: ${accentOf(s)}">
${headBlock(st, from, s)}
<div class="doc-bar"></div>
${partyBlock(c)}
${accountBox(st)}
${outstandingBlock(st)}
${activityBlock(st, from)}
${dueBlock(c, st, to)}
${agingBlock(st)}
${instructionsBlock(st, s)}
</div>`;
}

// "Statement - <client> - <to>": the browser offers the title as the PDF's file name.
export function statementTitle(c, to) {
  return 'Statement - ' + text(c.name) + ' - ' + text(to);
}

// ---- E-mail ----

function outstandingLine(o) {
  const late = o.late > 0 ? ', ' + dayCount(o.late) + ' overdue' : '';
  return '- ' + text(o.inv.number) + ' (due ' + fdate(o.inv.dueDate) + late + '): ' + money(o.due);
}

// One left-to-right pass, as for document e-mails: a filled-in value is never scanned again,
// and a braced word that is not one of ours stays as typed.
function fill(tpl, values) {
  return text(tpl).replace(/\{([A-Za-z0-9_]+)\}/g, (whole, word) => (Object.hasOwn(values, word) ? values[word] : whole));
}

// The draft's address, subject and body for the client's statement over the range.
export function statementEmail(c, from, to) {
  const s = settings();
  const st = figuresOf(c, from, to);
  const end = to || st.end;
  const lines = st.outstanding.map(outstandingLine);
  const values = {
    client: text(c.contact) || text(c.name),
    business: text((s.business || {}).name),
    balance: money(Math.max(0, st.closing)),
    date: fdate(end),
    period: from ? fdate(from) + ' to ' + fdate(end) : 'all activity to ' + fdate(end),
    status: healthText(st.status, st, money),
    overdue: money(st.overdue),
    outstanding: lines.length ? '\nOutstanding invoices:\n' + lines.join('\n') + '\n' : '',
  };
  return { to: text(c.email), subject: fill(s.statementSubject, values), body: fill(s.statementBody, values) };
}

// Opens the draft in the user's mail program. Nothing is recorded: a statement is not a
// document and has no sent mark.
export function emailStatement(c, from, to) {
  const mail = statementEmail(c, from, to);
  if (!mail.to) toast(text(c.name) + ' has no email address — add one on the client page', { warning: true });
  globalThis.location.href = mailtoHref(mail.to, mail.subject, mail.body);
  setTimeout(() => toast('Email drafted — download the statement PDF and attach it before sending'), EMAIL_NOTICE_MS);
}
