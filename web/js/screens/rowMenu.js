// The menu of one table row's actions, opened from the row's "⋯" button. It lies over the page
// beside the button (a list table scrolls inside its card, which would clip anything drawn in
// it), takes the keyboard while open, and closes when an entry is chosen, on Escape or Tab, on
// a press elsewhere, when its button scrolls out of sight, and when the window resizes or the
// screen changes.
const GAP = 4;
const EDGE = 8;

let open = null; // { menu, button, done } while a menu shows

// Closes the open menu; `refocus` gives the focus back to its button.
export function closeRowMenu(refocus = false) {
  if (!open) return;
  const { menu, button, done } = open;
  open = null;
  done();
  menu.remove();
  button.setAttribute('aria-expanded', 'false');
  if (refocus && button.isConnected) button.focus();
}

function place(menu, button) {
  const r = button.getBoundingClientRect();
  const w = menu.offsetWidth;
  const h = menu.offsetHeight;
  const left = Math.max(EDGE, Math.min(r.right - w, window.innerWidth - w - EDGE));
  // Below the button, or above it when the window ends first.
  const below = r.bottom + GAP;
  const top = below + h > window.innerHeight - EDGE && r.top - GAP - h >= EDGE ? r.top - GAP - h : below;
  menu.style.left = `${left}px`;
  menu.style.top = `${top}px`;
}

// Opens the menu of `entries` ([{ label, run }]) under `button`; pressing the button of the menu
// that is open closes it.
export function openRowMenu(button, entries) {
  const same = open && open.button === button;
  closeRowMenu();
  if (same) return;
  const menu = document.createElement('div');
  menu.className = 'row-menu';
  menu.id = 'rowMenu';
  menu.setAttribute('role', 'menu');
  const items = entries.map((entry) => {
    const b = document.createElement('button');
    b.type = 'button';
    b.setAttribute('role', 'menuitem');
    b.tabIndex = -1;
    b.textContent = entry.label;
    b.addEventListener('click', () => {
      closeRowMenu();
      entry.run();
    });
    menu.appendChild(b);
    return b;
  });
  if (button.getAttribute('aria-label')) menu.setAttribute('aria-label', button.getAttribute('aria-label'));
  document.body.appendChild(menu);
  place(menu, button);

  const onKey = (ev) => {
    const at = items.indexOf(document.activeElement);
    const go = (i) => items[(i + items.length) % items.length].focus();
    if (ev.key === 'ArrowDown') go(at + 1);
    else if (ev.key === 'ArrowUp') go(at - 1);
    else if (ev.key === 'Home') go(0);
    else if (ev.key === 'End') go(items.length - 1);
    else if (ev.key === 'Escape') {
      // The menu goes, not the screen or a dialog under it.
      ev.stopPropagation();
      closeRowMenu(true);
    } else if (ev.key === 'Tab') closeRowMenu();
    else return;
    if (ev.key !== 'Tab') ev.preventDefault();
  };
  // A press on the menu's own button is left to its click, which closes the menu.
  const onPress = (ev) => {
    if (!menu.contains(ev.target) && !button.contains(ev.target)) closeRowMenu();
  };
  // The menu stays beside its button while the page or the table scrolls (bringing the button
  // into view scrolls too, just as the menu opens), and goes once the button is out of sight.
  const onMove = (ev) => {
    if (menu.contains(ev.target)) return;
    const r = button.getBoundingClientRect();
    if (r.bottom < 0 || r.top > window.innerHeight || r.width === 0) closeRowMenu();
    else place(menu, button);
  };
  const onLeave = () => closeRowMenu();
  menu.addEventListener('keydown', onKey);
  document.addEventListener('mousedown', onPress, true);
  window.addEventListener('scroll', onMove, true);
  window.addEventListener('resize', onLeave);
  window.addEventListener('hashchange', onLeave);
  open = {
    menu,
    button,
    done: () => {
      document.removeEventListener('mousedown', onPress, true);
      window.removeEventListener('scroll', onMove, true);
      window.removeEventListener('resize', onLeave);
      window.removeEventListener('hashchange', onLeave);
    },
  };
  button.setAttribute('aria-expanded', 'true');
  button.setAttribute('aria-controls', menu.id);
  items[0].focus();
}
