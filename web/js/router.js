// Maps the address fragment to a screen. The only module that imports screens.
import { closeModal, parseFragment } from './foundation/shell.js';
import { state } from './foundation/state.js';
import { docPlural } from './model/documents.js';
import { renderBizSwitcher } from './screens/switcher.js';
import { viewDocList } from './screens/documents/list.js';
import { viewEditor } from './screens/documents/editor.js';
import { viewDoc } from './screens/documents/view.js';
import { viewClients, viewClient } from './screens/accounts/clients.js';
import { viewStatements, viewStatement } from './screens/accounts/statements.js';
import { viewItems } from './screens/accounts/items.js';
import { viewDashboard } from './screens/dashboard.js';
import { viewReports } from './screens/reports.js';
import { viewSettings } from './screens/settings/settings.js';
import { viewMissingFolder } from './screens/settings/missing.js';

// The sidebar's business list box is a screen of its own, started once by the entry module.
export { startBizSwitcher } from './screens/switcher.js';

const DOC_TYPES = { invoices: 'invoice', estimates: 'estimate', credits: 'credit' };

export function routeScreen() {
  const [p0, p1, p2] = parseFragment(location.hash);
  // A client's statement belongs to the statements: its page leads back there.
  const section = p0 === 'clients' && p2 === 'statement' ? 'statements' : p0;
  for (const link of document.querySelectorAll('[data-nav]')) {
    link.classList.toggle('active', link.getAttribute('data-nav') === section);
  }
  // Estimates go by the name the business gives them.
  if (state.db) {
    for (const link of document.querySelectorAll('[data-nav="estimates"]')) link.textContent = docPlural(state.db, 'estimate');
  }
  renderBizSwitcher();
  closeModal();
  if (state.db && state.missingIds.has(state.db.id) && p0 !== 'settings') return viewMissingFolder();

  const type = DOC_TYPES[p0];
  if (type) {
    if (!p1) return viewDocList(type);
    if (p1 === 'new') return viewEditor(type, null, p2);
    if (p2 === 'edit') return viewEditor(type, p1);
    return viewDoc(type, p1);
  }
  if (p0 === 'clients' && p1 && p2 === 'statement') return viewStatement(p1);
  if (p0 === 'statements') return viewStatements();
  if (p0 === 'clients' && p1) return viewClient(p1);
  if (p0 === 'clients') return viewClients();
  if (p0 === 'items') return viewItems();
  if (p0 === 'reports') return viewReports();
  if (p0 === 'settings') return viewSettings();
  return viewDashboard();
}
