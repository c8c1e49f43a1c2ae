// Helpers that need a browser: the notice, file downloads (through a native shell when there
// is one) and reading pictures. Nothing runs at import time, so Node tests may still import
// modules that use them.
import { storage } from './storage.js';

const TOAST_MS = 2600;

let toastTimer = null;
let warningShown = false; // a warning is on screen and has not had its full time yet
const waiting = []; // notices held back behind that warning, in order

function showToast(el, msg, warning) {
  el.textContent = msg;
  el.classList.toggle('warn', warning);
  el.classList.remove('hidden');
  warningShown = warning;
  clearTimeout(toastTimer);
  toastTimer = setTimeout(() => {
    toastTimer = null;
    warningShown = false;
    if (waiting.length) {
      const next = waiting.shift();
      showToast(el, next.msg, next.warning);
    } else el.classList.add('hidden');
  }, TOAST_MS);
}

// One notice at a time. A new notice replaces an ordinary one at once; a warning (something the
// user must act on, such as a client without an e-mail address) is never cut short: what
// follows it waits its turn, in order, each for its full time.
export function toast(msg, { warning = false } = {}) {
  const el = globalThis.document && globalThis.document.getElementById('toast');
  if (!el) return;
  if (warningShown || waiting.length) waiting.push({ msg, warning });
  else showToast(el, msg, warning);
}

// A notice that stays until the user closes it, for news that holds links to follow (what a
// merge of two computers' changes left to check). `lines` is a list of lines, each a list of
// pieces: a string is text, { text, href } a link. The notice is built from text nodes and
// links, never from markup, so record text in it cannot become page markup. A new notice
// replaces the one showing; an empty list closes it.
export function notice(lines) {
  const doc = globalThis.document;
  if (!doc) return;
  let el = doc.getElementById('notice');
  if (!el) {
    el = doc.createElement('div');
    el.id = 'notice';
    el.className = 'notice';
    el.setAttribute('role', 'status');
    doc.body.appendChild(el);
  }
  el.replaceChildren();
  if (lines.length === 0) {
    el.remove();
    return;
  }
  const close = doc.createElement('button');
  close.type = 'button';
  close.className = 'notice-close';
  close.setAttribute('aria-label', 'Close notice');
  close.textContent = '×';
  close.addEventListener('click', () => el.remove());
  el.appendChild(close);
  for (const line of lines) {
    const p = doc.createElement('p');
    for (const piece of line) {
      if (typeof piece === 'string') {
        p.appendChild(doc.createTextNode(piece));
        continue;
      }
      const a = doc.createElement('a');
      // Only in-page addresses: a link in a notice never leaves the page.
      a.href = String(piece.href).startsWith('#/') ? piece.href : '#/';
      a.textContent = piece.text;
      p.appendChild(a);
    }
    el.appendChild(p);
  }
}

export function download(filename, content, type) {
  if (storage.native()) {
    storage.post({ type: 'download', filename, content });
    return;
  }
  const doc = globalThis.document;
  const url = URL.createObjectURL(new Blob([content], { type: type || 'text/plain' }));
  const a = doc.createElement('a');
  a.href = url;
  a.download = filename;
  a.style.display = 'none';
  doc.body.appendChild(a);
  a.click();
  // Some engines start the download after the click returns; keep the file alive a moment.
  setTimeout(() => {
    URL.revokeObjectURL(url);
    a.remove();
  }, 500);
}

// A PNG data URL of the picture, scaled down (never up) to at most maxW pixels wide.
export function readImage(file, maxW) {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onerror = () => reject(reader.error || new Error('The file could not be read'));
    reader.onload = () => {
      const img = new Image();
      img.onerror = () => reject(new Error('The image could not be read'));
      img.onload = () => {
        try {
          const scale = Math.min(1, maxW / img.width);
          const canvas = globalThis.document.createElement('canvas');
          canvas.width = Math.round(img.width * scale);
          canvas.height = Math.round(img.height * scale);
          canvas.getContext('2d').drawImage(img, 0, 0, canvas.width, canvas.height);
          resolve(canvas.toDataURL('image/png'));
        } catch (e) {
          reject(e);
        }
      };
      img.src = reader.result;
    };
    reader.readAsDataURL(file);
  });
}
