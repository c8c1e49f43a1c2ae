// Lookups shared by every row of one draw, so a table of thousands of documents never scans
// the business again per row. Like the other indexes they are a snapshot: build them anew for
// each draw.
import { creditIndex } from './credit.js';

// { credit, client(d), invoice(id) } of the business: the credit index of this draw (`idx`
// when it was made for this business), a document's client (the live client wins over the copy
// kept in the document, as docClient does) and invoices by id, gathered on first use.
export function docLookups(biz, idx) {
  const clients = new Map();
  for (const c of Array.isArray(biz.clients) ? biz.clients : []) {
    if (c && !clients.has(c.id)) clients.set(c.id, c);
  }
  let invoices = null;
  return {
    credit: idx && idx.db === biz ? idx : creditIndex(biz),
    client: (d) => clients.get(d.clientId) || d.client || undefined,
    invoice: (id) => {
      if (!invoices) {
        invoices = new Map();
        for (const inv of Array.isArray(biz.invoices) ? biz.invoices : []) {
          if (inv && !invoices.has(inv.id)) invoices.set(inv.id, inv);
        }
      }
      return id ? invoices.get(id) : undefined;
    },
  };
}
