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

// JSON.stringify of an object, made in steps of about `pacing.stepMs` with `pacing.pause()`
// awaited between them. Answers { text, blobs }: the text, and (unless `blobs` is false) the
// same text but its closing brace as Blobs made step by step (encoding ten million characters
// for a request body is a long task of its own), ready for a body that adds keys at the end.
// `texts` (a WeakMap) gives the text of records already made. Between steps the caller may
// change the value; when `stale()` then answers true the work is
// dropped and the answer is null, because a text begun before a change and ended after it would
// hold half of it.
export async function stringifyInSteps(value, { stale = () => false, blobs: wanted = true, texts = null } = {}) {
  const { stepMs, pause } = pacing;
  const chunks = [];
  const blobs = [];
  let chunk = '';
  let started = performance.now();
  const flush = (last) => {
    chunks.push(chunk);
    const body = last ? chunk.slice(0, -1) : chunk;
    if (wanted && body) blobs.push(new Blob([body]));
    chunk = '';
  };
  for (const piece of pieces(value, PIECE_DEPTH, texts)) {
    // Paused before a piece, never after the last: the last chunk holds the closing brace.
    if (chunk && performance.now() - started >= stepMs) {
      flush(false);
      await pause();
      if (stale()) return null;
      started = performance.now();
    }
    chunk += piece;
  }
  flush(true);
  return { text: chunks.join(''), blobs };
}
