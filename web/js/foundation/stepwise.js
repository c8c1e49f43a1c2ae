// Long work split into tasks short enough that the window stays responsive: a large business
// turns into ten million characters of JSON, which in one go holds the page's thread for a
// third of a second or more.

// Lets the page's thread take other work (a keystroke, a draw) between two long steps, and lets
// a request just sent go out before the next step starts. A message to oneself is a task of its
// own without a timer's minimum delay.
export function breather() {
  if (globalThis.scheduler && typeof scheduler.yield === 'function') return scheduler.yield();
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      resolve();
    };
    channel.port2.postMessage(null);
  });
}

// How long one step may hold the thread before it lets go, and how it lets go. Tests set
// these to make every piece a step of its own and to act between steps.
export const pacing = { stepMs: 30, pause: breather };

// How deep the text is made piece by piece: a store, its list of businesses, a business, its
// lists of records. Each record below that is one piece, small enough for one call of
// JSON.stringify.
const PIECE_DEPTH = 4;

const omitted = (v) => v === undefined || typeof v === 'function' || typeof v === 'symbol';

// The text of `value` in pieces whose concatenation is exactly JSON.stringify(value).
// `texts` may hold the text of some values already made (a WeakMap), which is taken as it is.
function* pieces(value, depth, texts) {
  if (depth === 0 || value === null || typeof value !== 'object' || typeof value.toJSON === 'function') {
    const known = texts && value !== null && typeof value === 'object' ? texts.get(value) : undefined;
    yield known === undefined ? JSON.stringify(value) : known;
    return;
  }
  if (Array.isArray(value)) {
    yield '[';
    for (let i = 0; i < value.length; i++) {
      if (i > 0) yield ',';
      const v = value[i];
      if (omitted(v)) yield 'null';
      else yield* pieces(v, depth - 1, texts);
    }
    yield ']';
    return;
  }
  yield '{';
  let first = true;
  for (const k of Object.keys(value)) {
    const v = value[k];
    if (omitted(v)) continue;
    yield (first ? '' : ',') + JSON.stringify(k) + ':';
    first = false;
    yield* pieces(v, depth - 1, texts);
  }
  yield '}';
}

// The most characters one Blob of a request body holds. A larger Blob made just before the
// request is sent held the page's thread while it was sent: three Blobs of about four million
// characters each, for a tenth to a third of a second. Blobs of this size never did, and the
// whole request took less time.
const BLOB_CHARS = 256 * 1024;

// JSON.stringify of an object, made in steps of about `pacing.stepMs` with `pacing.pause()`
// awaited between them. Answers { text, blobs }: the text, and (unless `blobs` is false) the
// same text but its closing brace as Blobs made step by step (encoding ten million characters
// for a request body is a long task of its own), ready for a body that adds keys at the end.
// A Blob ends where a piece ends, so that no character is cut in two.
// `texts` (a WeakMap) gives the text of records already made. Between steps the caller may
// change the value; when `stale()` then answers true the work is
// dropped and the answer is null, because a text begun before a change and ended after it would
// hold half of it.
export async function stringifyInSteps(value, { stale = () => false, blobs: wanted = true, texts = null } = {}) {
  const { stepMs, pause } = pacing;
  const chunks = [];
  const blobs = [];
  let chunk = '';
  let part = ''; // text not yet in a Blob
  let started = performance.now();
  for (const piece of pieces(value, PIECE_DEPTH, texts)) {
    // Paused before a piece, never after the last: the last chunk holds the closing brace.
    if (chunk && performance.now() - started >= stepMs) {
      chunks.push(chunk);
      chunk = '';
      await pause();
      if (stale()) return null;
      started = performance.now();
    }
    chunk += piece;
    if (!wanted) continue;
    // Put in a Blob before a piece, never after the last: the closing brace stays out.
    if (part.length >= BLOB_CHARS) {
      blobs.push(new Blob([part]));
      part = '';
    }
    part += piece;
  }
  chunks.push(chunk);
  part = part.slice(0, -1);
  if (wanted && part) blobs.push(new Blob([part]));
  return { text: chunks.join(''), blobs };
}
