// Leading the user to one field on another screen, as the e-invoice check does for each thing
// it finds missing: the screen at the address is drawn, then the field is brought into view,
// focused and briefly marked. A screen that shows the field only inside a form (a client's)
// asks takeLead while it draws and opens that form.
import { route } from '../foundation/shell.js';

const MARK_MS = 2000;

let lead = null; // { hash, focus, form } until the screen has been drawn

function arrive() {
  const at = lead;
  lead = null;
  // Leaving may have been refused (unsaved work in the editor): then nothing is focused.
  if (!at || location.hash !== at.hash) return;
  const el = at.focus ? document.querySelector(at.focus) : null;
  if (!el) return;
  el.scrollIntoView({ block: 'center' });
  el.focus({ preventScroll: true });
  el.classList.add('led');
  setTimeout(() => el.classList.remove('led'), MARK_MS);
}

// Goes to `hash` and focuses the element `focus` (a selector) there; `form` names a form the
// screen opens first.
export function leadTo(hash, { focus = '', form = '' } = {}) {
  lead = { hash, focus, form };
  if (location.hash === hash) {
    route();
    arrive();
    return;
  }
  // The shell's own listener, added at start-up, draws the screen before this one runs.
  window.addEventListener('hashchange', arrive, { once: true });
  location.hash = hash;
}

// Whether the screen being drawn at `hash` is asked to open `form`.
export function takeLead(hash, form) {
  return !!lead && lead.hash === hash && lead.form === form;
}
