// The screen of one stored document: its printed face beside a side column of status, figures,
// payments and credit, and the actions that move a document through its life (sending,
// payments, credit, estimate status, duplicating, converting, deleting). The payment and
// "Apply credit" forms live here too.
//
// A write that merges another computer's changes rebuilds every record in memory, so actions
// and forms look their document up again by id when they act instead of trusting the object
// the screen was drawn from.
import { state } from '../../foundation/state.js';
import { html } from '../../foundation/html.js';
import { mount, openModal, closeModal, route, redirect } from '../../foundation/shell.js';
import { round2, today } from '../../foundation/util.js';
import { money, fdate, amountText } from '../../foundation/display.js';
import { toast } from '../../foundation/browser.js';
import { save } from '../../sync/files.js';
import { kind, coll, findDoc, typePath, docLabel, docPlural, docClient, clientById, markSent } from '../../model/documents.js';
import { calc } from '../../model/totals.js';
import { docStatus } from '../../model/status.js';
import { creditIndex, creditInfo, creditApplications, unappliedCredit, isCreditPayment } from '../../model/credit.js';
import {
  duplicateDocument,
  convertEstimate,
  recordPayment,
  markPaidInFull,
  deletePayment,
  applyCreditTo,
  deleteDocument,
  deleteEffects,
  setEstimateStatus,
} from '../../model/actions.js';
import { badge } from '../badge.js';
import { amountAttrs, readAmountField } from '../../foundation/fields.js';
import { renderDocHTML, printDoc, emailDoc } from './print.js';
import { FREQS } from './terms.js';
import { einvoiceModal } from './einvoice.js';

export const METHODS = [
  'Bank transfer',
  'Cash',
  'Check',
  'Credit card',
  'PayPal',
  'Venmo',
  'Zelle',
  'Cash App',
  'Stripe',
  'Other',
];

// The stored record with this document's id now, or undefined when it is gone.
function live(d) {
  return d ? findDoc(state.db, kind(d.type), d.id) : undefined;
}

function gone(d) {
  closeModal();
  toast(`This ${docLabel(state.db, d.type).toLowerCase()} no longer exists`);
  route();
}

function freqLabel(freq) {
  const f = FREQS.find(([v]) => v === freq);
  return f ? f[1] : String(freq || '');
}

// ---- Side cards ----

function kv(label, value, big) {
  return html`<div class="kv${big ? ' big' : ''}"><span>${label}</span><span>${value}</span></div>`;
}

function invoiceCards(biz, d, t, idx, day) {
  const st = docStatus(biz, d, day);
  const rec = d.recurring || {};
  const status = html`<div class="card"><h2>Status</h2>
<div>${badge(st)}${d.sentAt ? html` <span class="hint">sent ${fdate(d.sentAt)}</span>` : ''}</div>
${kv('Total', money(t.total))}${kv('Paid', money(t.paid))}${kv('Balance', money(t.balance), true)}
${rec.enabled ? html`<div class="hint">↻ Repeats ${freqLabel(rec.freq).toLowerCase()} · next ${fdate(rec.nextDate)}</div>` : ''}
${d.recurringFrom ? html`<div class="hint">Created from recurring <a href="#/invoices/${d.recurringFrom}">template</a></div>` : ''}
</div>`;

  const payments = Array.isArray(d.payments) ? d.payments : [];
  const rows = payments.map((p, i) => {
    const how = isCreditPayment(p)
      ? html`<a href="#/credits/${p.creditId}">Credit note ${p.note}</a>`
      : html`${p.method}${p.note ? ' · ' + p.note : ''}`;
    return html`<div class="pay"><div><div class="amt">${money(p.amount)}</div><div class="meta">${fdate(p.date)} · ${how}</div></div>
<button class="x" data-act="delPay" data-i="${i}" title="Delete payment" aria-label="Delete payment">×</button></div>`;
  });
  const available = d.clientId ? unappliedCredit(biz, d.clientId, idx) : 0;
  const buttons =
    t.balance > 0
      ? html`<div class="btns"><button class="primary" data-act="pay">Record payment</button>
<button data-act="paidFull">Mark paid in full</button>
${available > 0 ? html`<button data-act="applyCredit">Apply credit (${money(available)} available)</button>` : ''}</div>`
      : '';
  const list = rows.length ? rows : html`<div class="muted">No payments recorded.</div>`;
  return html`${status}<div class="card"><h2>Payments</h2><div class="pay-list">${list}</div>${buttons}</div>`;
}

function creditCards(biz, d, idx, day) {
  const info = creditInfo(biz, d, idx);
  const credited = d.invoiceId ? findDoc(biz, 'invoice', d.invoiceId) : undefined;
  const status = html`<div class="card"><h2>Status</h2><div>${badge(docStatus(biz, d, day, idx))}</div>
${kv('Credit total', money(info.total))}${kv('Applied', money(info.applied))}${kv('Available', money(info.remaining), true)}
${credited ? html`<div class="hint">Issued against <a href="#/invoices/${credited.id}">invoice ${credited.number}</a></div>` : ''}
</div>`;
  const apps = creditApplications(biz, d, idx);
  const rows = apps.map(
    (a, i) => html`<div class="pay"><div><div class="amt">${money(a.amount)}</div>
<div class="meta">${fdate(a.date)} · <a href="#/invoices/${a.invoice.id}">invoice ${a.invoice.number}</a></div></div>
<button class="x" data-act="delApp" data-i="${i}" title="Remove" aria-label="Remove">×</button></div>`,
  );
  const list = rows.length
    ? rows
    : html`<div class="muted">Not applied to any invoice yet. Until it is, it shows as credit available on the client.</div>`;
  const button = info.remaining > 0 ? html`<div class="btns"><button data-act="applyTo">Apply to an invoice…</button></div>` : '';
  return html`${status}<div class="card"><h2>Applied to</h2><div class="pay-list">${list}</div>${button}</div>`;
}

function estimateCards(biz, d, day) {
  const actions = d.invoiceId
    ? html`<p><a href="#/invoices/${d.invoiceId}">View invoice →</a></p>`
    : html`<div class="btns"><button class="primary" data-act="convert">Convert to invoice</button></div>
<div class="btns below"><button class="small" data-act="estStatus" data-status="accepted">Accepted</button>
<button class="small" data-act="estStatus" data-status="declined">Declined</button>
<button class="small" data-act="estStatus" data-status="sent">Sent</button></div>`;
  return html`<div class="card"><h2>Status</h2><p>${badge(docStatus(biz, d, day))}</p>${actions}</div>`;
}

function clientCard(biz, d) {
  const c = docClient(biz, d);
  if (!c) return html`<div class="card"><h2>Client</h2><div>—</div></div>`;
  const liveClient = clientById(biz, d.clientId);
  return html`<div class="card"><h2>Client</h2>
<div><a class="bold" href="#/clients/${d.clientId}">${c.name}</a></div>
${c.email ? html`<div>${c.email}</div>` : ''}${c.phone ? html`<div>${c.phone}</div>` : ''}
${liveClient ? html`<p class="below"><a href="#/clients/${d.clientId}/statement">View statement →</a></p>` : ''}
</div>`;
}

// ---- The screen ----

export function viewDoc(type, id) {
  const k = kind(type);
  const path = typePath(k);
  const biz = state.db;
  const d = findDoc(biz, k, id);
  if (!d) {
    redirect('#/' + path);
    return;
  }
  const t = calc(d);
  const idx = creditIndex(biz);
  const day = today();
  const isInvoice = k === 'invoice';
  const st = docStatus(biz, d, day, idx);

  let cards;
  if (isInvoice) cards = invoiceCards(biz, d, t, idx, day);
  else if (k === 'credit') cards = creditCards(biz, d, idx, day);
  else cards = estimateCards(biz, d, day);

  mount(
    html`<div class="page-head"><a href="#/${path}">← ${docPlural(biz, k)}</a><h1>${docLabel(biz, k)} ${d.number}</h1><span class="spacer"></span>
<div class="btns">
<a class="btn" href="#/${path}/${d.id}/edit">Edit</a>
<button data-act="print">Download PDF / Print</button>
<button data-act="email">Email</button>
${k !== 'estimate' ? html`<button data-act="einvoice">Download e-invoice</button>` : ''}
${isInvoice && st === 'overdue' ? html`<button data-act="remind">Send reminder</button>` : ''}
${isInvoice && !d.sent ? html`<button data-act="markSent">Mark as sent</button>` : ''}
${isInvoice ? html`<a class="btn" href="#/credits/new/inv-${d.id}">Credit note</a>` : ''}
<button data-act="duplicate">Duplicate</button>
<button class="danger" data-act="del">Delete</button>
</div></div>
<div class="columns">
<div><div class="doc-well" tabindex="0" role="region" aria-label="${docLabel(biz, k)} ${d.number} as printed">${renderDocHTML(d)}</div></div>
<div class="side">${cards}${clientCard(biz, d)}</div>
</div>`,
    actionsFor(d, t),
  );
}

// Each action works on the record as stored when the button is pressed.
function actionsFor(drawn, t) {
  const act = (fn) => (data) => {
    const d = live(drawn);
    if (!d) return route();
    return fn(d, data);
  };
  return {
    print: act((d) => printDoc(d)),
    email: act((d) => {
      const c = docClient(state.db, d);
      if (!c || !c.email) toast('This client has no email address — add one on the client page', { warning: true });
      emailDoc(d, false);
    }),
    remind: act((d) => emailDoc(d, true)),
    einvoice: act((d) => einvoiceModal(d)),
    markSent: act((d) => {
      markSent(d, today());
      save();
      route();
    }),
    pay: act((d) => paymentModal(d)),
    // The amount is the balance the user sees on the screen.
    paidFull: act((d) => {
      if (markPaidInFull(d, t.balance, today()).error) return;
      save();
      toast('Marked as paid');
      route();
    }),
    applyCredit: act((d) => applyCreditModal(null, d)),
    applyTo: act((d) => applyCreditModal(d, null)),
    delPay: act((d, { i }) => {
      const p = (d.payments || [])[Number(i)];
      if (!p) return;
      const q = isCreditPayment(p)
        ? 'Remove this credit from the invoice? It becomes available again on the credit note.'
        : 'Delete this payment?';
      if (!confirm(q)) return;
      deletePayment(d, p.id);
      save();
      route();
    }),
    delApp: act((d, { i }) => {
      const a = creditApplications(state.db, d)[Number(i)];
      if (!a) return;
      if (!confirm('Remove this credit from the invoice? It becomes available again.')) return;
      deletePayment(a.invoice, a.id);
      save();
      route();
    }),
    estStatus: act((d, { status }) => {
      if (setEstimateStatus(d, status).error) return;
      save();
      route();
    }),
    convert: act((d) => convertEstimateToInvoice(d)),
    duplicate: act((d) => duplicateDoc(d)),
    del: act((d) => deleteDoc(d)),
  };
}

// The copy is stored at once (its number is taken now) and opened in the editor.
function duplicateDoc(d) {
  const copy = duplicateDocument(state.db, d, today());
  save();
  location.hash = `#/${typePath(copy.type)}/${copy.id}/edit`;
}

function convertEstimateToInvoice(est) {
  const inv = convertEstimate(state.db, est, today());
  save();
  toast('Invoice created');
  location.hash = `#/invoices/${inv.id}/edit`;
}

function deleteDoc(d) {
  const k = kind(d.type);
  const effects = deleteEffects(state.db, d);
  let extra = '';
  if (effects.applied > 0) extra = ` The ${money(effects.applied)} applied to invoices will be removed from them.`;
  else if (effects.carriesCredit) extra = ' Credit applied to it goes back to being available on its credit note(s).';
  if (!confirm(`Delete ${docLabel(state.db, k).toLowerCase()} ${d.number}? This cannot be undone.${extra}`)) return;
  deleteDocument(state.db, d);
  save();
  location.hash = '#/' + typePath(k);
}

// ---- Forms ----

// Figures are taken once, when the form opens: the question about paying more than the
// balance compares with what the user was shown.
export function paymentModal(d) {
  const balance = calc(d).balance;
  openModal(
    html`<form><h2>Record payment — ${d.number}</h2>
<div class="row">
<label class="field"><span>Amount</span><input name="amount" required ${amountAttrs(balance)}></label>
<label class="field"><span>Date</span><input name="date" type="date" required value="${today()}"></label>
</div>
<label class="field"><span>Method</span><select name="method">${METHODS.map((m) => html`<option>${m}</option>`)}</select></label>
<label class="field"><span>Note (optional)</span><input name="note" placeholder="e.g. reference number"></label>
<div class="btns"><button type="button" data-act="cancel">Cancel</button><button type="submit" class="primary">Save payment</button></div>
</form>`,
    {
      actions: { cancel: () => closeModal() },
      submit: (data, form) => {
        const amount = readAmountField(form.elements.amount, true);
        if (amount === null) return;
        if (!(amount > 0)) return toast('Enter an amount');
        if (amount > balance && !confirm(`${money(amount)} is more than the balance of ${money(balance)}. Record it anyway?`)) {
          return;
        }
        const inv = live(d);
        if (!inv) return gone(d);
        const values = {
          amount,
          date: String(data.get('date') || ''),
          method: String(data.get('method') || METHODS[0]),
          note: String(data.get('note') ?? ''),
        };
        if (recordPayment(inv, values, today()).error) return toast('Enter an amount');
        save();
        closeModal();
        toast('Payment recorded');
        route();
      },
    },
  );
}

// From a credit note (cn given) or from an invoice (inv given); the given side is fixed.
export function applyCreditModal(cn, inv) {
  const biz = state.db;
  const idx = creditIndex(biz);
  const clientId = cn ? cn.clientId : inv.clientId;
  const remaining = (c) => creditInfo(biz, c, idx).remaining;
  const balance = (i) => calc(i).balance;
  const notes = cn ? [cn] : coll(biz, 'credit').filter((c) => c && c.clientId === clientId && remaining(c) > 0);
  const invoices = inv ? [inv] : coll(biz, 'invoice').filter((i) => i && i.clientId === clientId && balance(i) > 0);
  if (notes.length === 0) return toast('This client has no credit available');
  if (invoices.length === 0) return toast('This client has no unpaid invoices to apply it to');

  let chosenCn = cn || notes[0];
  let chosenInv = inv || invoices.find((i) => i.id === chosenCn.invoiceId) || invoices[0];
  const suggestion = () => round2(Math.min(remaining(chosenCn), balance(chosenInv)));

  const option = (rec, chosen, text) => html`<option value="${rec.id}"${rec === chosen ? ' selected' : ''}>${text}</option>`;
  openModal(
    html`<form><h2>Apply credit</h2>
<label class="field"><span>Credit note</span><select name="cn"${cn ? ' disabled' : ''}>${notes.map((c) =>
      option(c, chosenCn, `${c.number} — ${money(remaining(c))} available`),
    )}</select></label>
<label class="field"><span>Invoice</span><select name="inv"${inv ? ' disabled' : ''}>${invoices.map((i) =>
      option(i, chosenInv, `${i.number} — ${money(balance(i))} due`),
    )}</select></label>
<div class="row">
<label class="field"><span>Amount</span><input name="amount" required ${amountAttrs(suggestion())}></label>
<label class="field"><span>Date</span><input name="date" type="date" required value="${today()}"></label>
</div>
<div class="btns"><button type="button" data-act="cancel">Cancel</button><button type="submit" class="primary">Apply credit</button></div>
</form>`,
    {
      actions: { cancel: () => closeModal() },
      submit: (data, form) => {
        const c = live(chosenCn);
        const i = live(chosenInv);
        if (!c) return gone(chosenCn);
        if (!i) return gone(chosenInv);
        const amount = readAmountField(form.elements.amount, true);
        if (amount === null) return;
        const r = applyCreditTo(state.db, c, i, amount, String(data.get('date') || today()));
        if (r.error === 'noAmount') return toast('Enter an amount');
        if (r.error === 'overCredit') return toast(`Only ${money(r.left)} of ${c.number} is available`);
        if (r.error === 'overBalance') return toast(`${i.number} only has ${money(r.due)} due`);
        save();
        closeModal();
        toast(`${money(amount)} of ${c.number} applied to ${i.number}`);
        route();
      },
    },
  );

  // A new pair gets its own suggestion; a typed amount stays while only the date changes.
  const form = document.querySelector('#modalCard form');
  form.addEventListener('change', (ev) => {
    const name = ev.target.name;
    if (name === 'cn') chosenCn = notes.find((c) => c.id === ev.target.value) || chosenCn;
    else if (name === 'inv') chosenInv = invoices.find((i) => i.id === ev.target.value) || chosenInv;
    else return;
    form.elements.amount.value = amountText(suggestion());
  });
}
