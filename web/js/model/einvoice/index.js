// Electronic invoices: an invoice or credit note as an XML file a receiver's system reads
// without retyping it, in the formats of FORMATS. Pure functions of the business, the client
// record (if any), the document and the format id; nothing here touches the page.
//
//   exportCheck(biz, client, doc, format)  what the format still lacks: [{ message, field }]
//   einvoiceXml(biz, client, doc, format)  { xml, fileName, mimeType } or { problems }
//   einvoiceFileName(doc, format)          the file's name
//   unitCode(lineOrItem)                   the unit code a line is sent with
import { text } from '../../foundation/util.js';
import { kind } from '../documents.js';
import { FORMATS, formatOf, einvoiceContent } from './content.js';
import { exportCheck } from './check.js';
import { ublXml } from './ubl.js';
import { ciiXml } from './cii.js';

export { FORMATS, exportCheck };
export { unitCode } from './units.js';
export { einvoiceAmounts } from './amounts.js';

// The file for the document (its text, name and type), or { problems } (exportCheck's list) when the format still lacks
// something: a file that breaks the format's rules is never made.
export function einvoiceXml(biz, client, doc, format) {
  const fmt = formatOf(format);
  // The check reads the same content the file is written from, so it is gathered once.
  const content = fmt && doc && kind(doc.type) !== 'estimate' ? einvoiceContent(biz, client, doc, fmt) : null;
  const problems = exportCheck(biz, client, doc, format, content);
  if (problems.length > 0) return { problems };
  const xml = fmt.syntax === 'cii' ? ciiXml(content) : ublXml(content);
  return { xml, fileName: einvoiceFileName(doc, format), mimeType: 'application/xml' };
}

// Characters no file system takes in a name, and the ones that would make a path of it.
const UNSAFE = /[\u0000-\u001f\u007f<>:"/\\|?*\s]+/g;

// "INV-0001-xrechnung.xml": the document number made safe for a file name, then the format.
// A number with nothing left after that is named by the kind of document.
export function einvoiceFileName(doc, format) {
  const fmt = formatOf(format);
  const suffix = fmt ? fmt.suffix : 'einvoice';
  let base = text(doc && doc.number)
    .normalize('NFC')
    .replace(UNSAFE, '-')
    .replace(/-{2,}/g, '-')
    .replace(/^[-.]+|[-.]+$/g, '');
  // Long numbers are cut (at a whole character) so the name stays well inside every system's limit.
  base = Array.from(base).slice(0, 80).join('').replace(/[-.]+$/, '');
  if (!base) base = doc && kind(doc.type) === 'credit' ? 'credit-note' : 'invoice';
  return `${base}-${suffix}.xml`;
}
