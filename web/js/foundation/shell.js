// Screen plumbing: every screen draws through mount, every form through openModal, and route
// redraws whatever the address fragment names. Handlers are looked up by action name on
// delegated listeners, so redrawing with new markup never leaves a stale listener behind.

const EVENTS = ['input', 'change', 'focusin', 'focusout', 'mousedown', 'keydown'];
let viewListeners = {};
let modalHandlers = {};
let router = null;

const byId = (id) => document.getElementById(id);

// The nearest element with `attr`, from the event target up to (not beyond) `root`.
function closest(target, attr, root) {
  for (let el = target; el && el !== root; el = el.parentElement) {
    if (el.hasAttribute && el.hasAttribute(attr)) return el;
  }
  return null;
}

export function mount(markup, handlers = {}) {
  const view = byId('view');
  view.innerHTML = String(markup);
  view.onclick = (ev) => {
    const act = closest(ev.target, 'data-act', view);
    if (act) {
      const fn = handlers[act.getAttribute('data-act')];
      if (fn) return fn(act, ev);
    }
    const row = closest(ev.target, 'data-href', view);
    if (!row) return;
    // A control inside a clickable row does its own thing and never navigates.
    if (ev.target.closest('a, button, input, select, textarea')) return;
    location.hash = row.getAttribute('data-href');
  };
  for (const name of EVENTS) {
    if (viewListeners[name]) view.removeEventListener(name, viewListeners[name]);
    viewListeners[name] = handlers[name] || null;
    if (viewListeners[name]) view.addEventListener(name, viewListeners[name]);
  }
  window.scrollTo(0, 0);
}

export function openModal(markup, handlers = {}, wide = false) {
  const card = byId('modalCard');
  card.className = wide ? 'modal-card wide' : 'modal-card';
  card.innerHTML = String(markup);
  modalHandlers = handlers || {};
  byId('modal').classList.remove('hidden');
  const first = card.querySelector('input, select, textarea');
  if (first) first.focus();
}

export function closeModal() {
  byId('modal').classList.add('hidden');
}

export function isModalOpen() {
  const modal = byId('modal');
  return !!modal && !modal.classList.contains('hidden');
}

// The router is registered by the entry module, so foundation code can redraw the screen
// without importing the screens.
export function setRouter(fn) {
  router = fn;
}

export function route() {
  if (router) router();
}

// The fragment split into up to three segments; "" and "#/" mean the dashboard.
export function parseFragment(hash) {
  let f = String(hash || '');
  if (f.startsWith('#/')) f = f.slice(2);
  else if (f.startsWith('#')) f = f.slice(1);
  if (!f) f = 'dashboard';
  const [p0 = '', p1 = '', p2 = ''] = f.split('/');
  return [p0, p1, p2];
}

// Page-wide listeners of the shell: routing on fragment changes and the ways a modal closes.
export function startShell() {
  window.addEventListener('hashchange', route);
  const modal = byId('modal');
  modal.addEventListener('mousedown', (ev) => {
    if (ev.target === modal) closeModal();
  });
  document.addEventListener('keydown', (ev) => {
    if (ev.key === 'Escape' && isModalOpen()) closeModal();
  });
  const card = byId('modalCard');
  card.addEventListener('click', (ev) => {
    const act = closest(ev.target, 'data-act', card);
    if (!act) return;
    const fn = modalHandlers[act.getAttribute('data-act')];
    if (fn) fn(act, ev);
  });
  card.addEventListener('submit', (ev) => {
    ev.preventDefault();
    const form = ev.target;
    if (modalHandlers.submit) modalHandlers.submit(new FormData(form), form);
  });
}
