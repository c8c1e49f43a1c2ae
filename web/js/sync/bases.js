// The bases of the files: each file's content as last read or written, which a write compares
// memory with and a merge merges against. Kept here is their text, which is what a save
// compares, so that a 15 MB store is not turned into text again on every save, and a base
// known only as the text written is parsed only when a merge or a move asks for it. The units
// that hold the bases belong to the storage owner (files.js); this module reads them, and for the
// owner sets a unit's base as the text just written, made into an object on first use.
import { state } from '../foundation/state.js';
import { lazyBase, revOf } from '../foundation/store.js';
import { breather, stringifyInSteps } from '../foundation/stepwise.js';

export function withoutMeta(content) {
  const out = { ...content };
  delete out.meta;
  return out;
}

// The text of a base without its meta, kept per base object: a 15 MB store would otherwise be
// serialised again on every save just to learn that it did not change.
const baseTexts = new WeakMap();

function baseText(base) {
  let t = baseTexts.get(base);
  if (t === undefined) {
    t = JSON.stringify(withoutMeta(base));
    baseTexts.set(base, t);
  }
  return t;
}

// A unit whose file this page has just written knows its base as the text written: the base
// object is parsed from it only when a merge or a move asks for it, so a save does not spend a
// long task parsing ten million characters back into a copy that is seldom needed.
const writtenTexts = new WeakMap(); // unit -> { text, rev }

// Once the base is made, its text is known through baseTexts; once another is assigned, the
// text written no longer describes it.
export function baseFromText(unit, text, meta) {
  const make = () => {
    const made = { ...JSON.parse(text), meta };
    baseTexts.set(made, text);
    return made;
  };
  lazyBase(unit, make, () => writtenTexts.delete(unit));
  writtenTexts.set(unit, { text, rev: meta.rev });
}

// The text of a unit's base without its meta, or null when it has none.
export function unitText(unit) {
  if (!unit) return null;
  const known = writtenTexts.get(unit);
  if (known) return known.text;
  return unit.base ? baseText(unit.base) : null;
}

// The revision of a unit's base: what a write names so that the host refuses it when the file
// has moved on.
export function unitRev(unit) {
  if (!unit) return '';
  const known = writtenTexts.get(unit);
  return known ? String(known.rev) : revOf(unit.base);
}

// baseText made in steps that keep the window responsive. A base never changes, so no step can
// find it changed; a write that needs the text meanwhile makes it in one go.
async function textInSteps(base) {
  if (baseTexts.has(base)) return;
  const made = await stringifyInSteps(withoutMeta(base), { blobs: false });
  if (!baseTexts.has(base)) baseTexts.set(base, made.text);
}

// A unit's base text, with the page's thread let go before each long step: a base made on
// first use (see store.js) is parsed, and a base not yet turned into text is turned into text.
export async function unitBaseText(unit) {
  if (writtenTexts.has(unit)) return unitText(unit);
  const known = Object.getOwnPropertyDescriptor(unit, 'base');
  if (known && known.get) {
    await breather();
    if (!unit.base) return null;
  }
  if (!unit.base) return null;
  if (!baseTexts.has(unit.base)) await breather();
  return baseText(unit.base);
}

// Readies the bases of the files just read for the first write (each made and turned into text),
// one step at a time while the page is idle, so that the first save after start-up does not
// pay for them. Stops when the files are read again meanwhile. Called once the screen is drawn
// after a read.
export function readyBases() {
  if (typeof requestIdleCallback !== 'function') return;
  const units = state.units;
  const steps = [];
  for (const unit of Object.values(units)) {
    steps.push(() => unit.base, () => unit.base && textInSteps(unit.base));
  }
  const next = async () => {
    if (state.units !== units || steps.length === 0) return;
    await steps.shift()();
    requestIdleCallback(next, { timeout: 2000 });
  };
  requestIdleCallback(next, { timeout: 2000 });
}

// Remembers the text of a base made from a merge, which was turned into text to be written.
export function knownText(base, text) {
  baseTexts.set(base, text);
}

// Whether the unit's base is known as the text this page wrote.
export function hasWrittenText(unit) {
  return writtenTexts.has(unit);
}
