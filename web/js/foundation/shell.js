// Screen plumbing: every screen draws through mount, every form through openModal, and route
// redraws whatever the address fragment names. Actions are looked up by name on delegated
// listeners, so redrawing with new markup never leaves a stale listener behind.
//
// The contract: markup comes from the html template (a plain string is refused, so text that
// skipped escaping cannot reach the page); an action is called as fn(data, el, ev) with the
// pressed element's data-* values, and DOM events are declared apart by their event names, so
// an action can never silently become an event listener or the other way round.
import { isMarkup } from './html.js';

const EVENTS = ['input', 'change', 'focusin', 'focusout', 'mousedown', 'keydown'];
let viewListeners = {};
let modalActions = {};
let modalSubmit = null;
let router = null;
let leaving = null; // the drawn screen's unsaved work: { dirty(), question() }, or null
let opener = null; // what had the focus when the modal opened

const byId = (id) => document.getElementById(id);

// The nearest element with `attr`, from the event target up to (not beyond) `root`.
function closest(target, attr, root) {
  for (let el = target; el && el !== root; el = el.parentElement) {
    if (el.hasAttribute && el.hasAttribute(attr)) return el;
  }
  return null;
}

function markupText(markup) {
  if (!isMarkup(markup)) throw new TypeError('markup must be built with html');
  return markup.text;
}

// The pressed element's data-* values as a plain object (data-i="3" gives { i: '3' }).
function dataOf(el) {
  return { ...el.dataset };
}

function runAction(actions, el, ev) {
  const name = el.getAttribute('data-act');
  const fn = Object.hasOwn(actions, name) ? actions[name] : null;
  if (!fn) return false;
  fn(dataOf(el), el, ev);
  return true;
}

export function mount(markup, actions = {}, events = {}) {
  const view = byId('view');
  view.innerHTML = markupText(markup);
  leaving = null; // a new screen starts with nothing unsaved
  view.onclick = (ev) => {
    const act = closest(ev.target, 'data-act', view);
    if (act && runAction(actions, act, ev)) return;
    const row = closest(ev.target, 'data-href', view);
    if (!row) return;
    // A control inside a clickable row does its own thing and never navigates.
    if (ev.target.closest('a, button, input, select, textarea')) return;
    location.hash = row.getAttribute('data-href');
  };
  // A row that opens something (rows carry tabindex="0") opens with Enter as with a click.
  view.onkeydown = (ev) => {
    if (ev.key !== 'Enter' || ev.target.tagName !== 'TR') return;
    const row = ev.target;
    if (row.hasAttribute('data-act') && runAction(actions, row, ev)) return;
    if (row.hasAttribute('data-href')) location.hash = row.getAttribute('data-href');
  };
  for (const name of Object.keys(events)) {
    if (!EVENTS.includes(name)) throw new TypeError('mount: no such event: ' + name);
  }
  for (const name of EVENTS) {
    if (viewListeners[name]) view.removeEventListener(name, viewListeners[name]);
    viewListeners[name] = events[name] || null;
    if (viewListeners[name]) view.addEventListener(name, viewListeners[name]);
  }
  window.scrollTo(0, 0);
}

// A form in the modal card. `actions` work as in mount; `submit(formData, form)` runs when the
// form is sent; `wide` gives the card room for a printed document.
export function openModal(markup, { actions = {}, submit = null, wide = false } = {}) {
  const card = byId('modalCard');
  card.className = wide ? 'modal-card wide' : 'modal-card';
  card.innerHTML = markupText(markup);
  modalActions = actions;
  modalSubmit = submit;
  if (!isModalOpen()) opener = document.activeElement;
  byId('modal').classList.remove('hidden');
  const first = card.querySelector('input, select, textarea');
  if (first) first.focus();
}

// Closing gives the focus back to what opened the form, so keyboard users carry on there.
export function closeModal() {
  const wasOpen = isModalOpen();
  byId('modal').classList.add('hidden');
  const back = opener;
  opener = null;
  if (wasOpen && back && back.isConnected && typeof back.focus === 'function') back.focus();
}

// Called by a screen holding work that is not stored yet (the editor): leaving it through the
// address (a link, Back) asks `question()` first when `dirty()`, and reloading or closing the
// window asks the browser's own question. Drawing another screen drops the guard.
export function guardLeaving(guard) {
  leaving = guard;
}

function mayLeave() {
  return !leaving || !leaving.dirty() || confirm(leaving.question());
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

// Sends the user elsewhere in place of the address they are on (a document or client that no
// longer exists): the entry is replaced, not added, so Back goes on to where they came from
// instead of into the redirect again.
export function redirect(fragment) {
  location.replace(fragment);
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
// In a narrow window the navigation folds into a menu button; it opens and closes the list,
// and any move to another screen (a link, Back) closes it again.
function startNavMenu() {
  const toggle = byId('navToggle');
  const side = toggle && toggle.closest('.sidebar');
  if (!side) return;
  const setOpen = (open) => {
    side.classList.toggle('open', open);
    toggle.setAttribute('aria-expanded', String(open));
  };
  toggle.addEventListener('click', () => setOpen(!side.classList.contains('open')));
  window.addEventListener('hashchange', () => setOpen(false));
  document.addEventListener('keydown', (ev) => {
    if (ev.key === 'Escape' && side.classList.contains('open')) {
      setOpen(false);
      toggle.focus();
    }
  });
}

export function startShell() {
  startNavMenu();
  window.addEventListener('hashchange', (ev) => {
    if (!mayLeave()) {
      // Stay: the screen's address comes back as the newest entry and nothing is drawn again.
      history.pushState(null, '', ev.oldURL);
      return;
    }
    leaving = null;
    route();
  });
  window.addEventListener('beforeunload', (ev) => {
    if (leaving && leaving.dirty()) {
      ev.preventDefault();
      ev.returnValue = '';
    }
  });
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
    if (act) runAction(modalActions, act, ev);
  });
  card.addEventListener('submit', (ev) => {
    ev.preventDefault();
    const form = ev.target;
    if (modalSubmit) modalSubmit(new FormData(form), form);
  });
}
