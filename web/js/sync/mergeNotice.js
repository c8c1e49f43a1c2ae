// The notice after a merge of two computers' changes: what the repair found, in words, with
// links to the documents to check.
import { state } from '../foundation/state.js';
import { money } from '../foundation/display.js';
import { docLabel, docPlural, typePath } from '../model/documents.js';

const link = (d) => ({ text: d.number || docWord(d.type), href: `#/${typePath(d.type)}/${d.id}` });
const docWord = (type) => docLabel(state.db, type).toLowerCase();
const docsWord = (type) => docPlural(state.db, type).toLowerCase();

const recordWord = (type) =>
  type === 'client' ? 'Client' : type === 'item' ? 'Item' : docLabel(state.db, type);

function sentence(f) {
  switch (f.kind) {
    case 'creditRemoved':
      return ['Credit note ', link(f.credit), ' was deleted on one computer, so its credit of ', money(f.amount),
        ' on ', link(f.invoice), ' was removed.'];
    case 'creditTrimmed':
      return f.to > 0
        ? ['Credit note ', link(f.credit), ' was applied beyond its total, so its credit on ', link(f.invoice),
          ' was cut from ', money(f.from), ' to ', money(f.to), '.']
        : ['Credit note ', link(f.credit), ' was applied beyond its total, so its credit of ', money(f.from), ' on ',
          link(f.invoice), ' was removed.'];
    case 'overpaid':
      return ['Invoice ', link(f.invoice), ' is now overpaid by ', money(f.amount),
        ': the same payment may have been recorded on both computers.'];
    case 'duplicateNumber': {
      const out = [`${f.number} is now the number of ${f.docs.length} ${docsWord(f.type)}: `];
      f.docs.forEach((d, i) => {
        if (i > 0) out.push(', ');
        out.push({ text: d.client ? `${d.number} for ${d.client}` : d.number, href: link(d).href });
      });
      out.push('.');
      return out;
    }
    case 'convertedTwice': {
      const out = [docLabel(state.db, 'estimate') + ' ', link(f.estimate), ' was converted on both computers: '];
      f.invoices.forEach((d, i) => {
        if (i > 0) out.push(', ');
        out.push(link(d));
      });
      out.push('.');
      return out;
    }
    case 'renumbered':
      return [`${docLabel(state.db, f.type)} `, link(f.doc), ` was numbered ${f.from} on one computer while the other gave `,
        `that number to another ${docWord(f.type)}; as it was not sent yet, it is now ${f.doc.number}.`];
    case 'recurringMerged':
      return ['Both computers made the same repeating invoice: ', link(f.kept), ' stays and the unsent ',
        f.dropped.number || 'copy', ' was removed.'];
    case 'clientRestored':
      return [`Client ${f.client.name || 'without a name'} was deleted on one computer while the other worked on `, link(f.doc),
        ' for them, so the client is back.'];
    case 'editGaveWay':
      if (f.record.type === 'settings') {
        return ['The settings were changed on both computers; the later change was kept. The other version is kept among the backups.'];
      }
      return [`${recordWord(f.record.type)} `, f.record.type === 'client' || f.record.type === 'item'
        ? f.record.number || 'without a name'
        : link(f.record),
      ' was changed on both computers; the later change was kept. The other version is kept among the backups.'];
    case 'noBusinessLeft':
      return ['Each computer deleted a business, so none was left. A copy of both is kept among the backups: restore it under ',
        { text: 'Settings', href: '#/settings' }, ' if that was not meant.'];
    default:
      return [];
  }
}

// The lines of the notice for what a merge found: each line a list of text pieces and links
// ({ text, href }). Links lead to documents of the business being worked on; a finding in
// another business names that business and carries no links, as they would open this one's.
export function describeFindings(findings, from) {
  if (findings.length === 0) return [];
  const activeId = state.db ? state.db.id : null;
  const lines = [[`Changes from ${from || 'another computer'} were merged in. Please check:`]];
  for (const f of findings) {
    let parts = sentence(f);
    if (f.business.id && f.business.id !== activeId) {
      const plain = parts.map((p) => (typeof p === 'string' ? p : p.text));
      parts = [`In ${f.business.name || 'another business'}: `, ...plain];
    }
    lines.push(parts);
  }
  return lines;
}
