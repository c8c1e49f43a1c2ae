// The page's one road to storage. Served by the host it speaks HTTP to /api/db and
// /api/<call>; inside a native shell that offers a message handler named "native" it sends the
// same three operations as messages instead. It also keeps the host alive with a ping.
//
// Nothing runs at import. The fetch function and the window are read when first needed (or
// passed to createStorage), so Node tests drive the adaptor with a fake fetch.

const PING_MS = 20000;

function findBridge(win) {
  const handler = win && win.webkit && win.webkit.messageHandlers && win.webkit.messageHandlers.native;
  return handler || null;
}

// The host's error text, else the status text. An empty status text (some HTTP stacks send
// none) would leave the user with a bare "Save failed: ", so the status code stands in.
// The error keeps the HTTP status, so a caller can tell a refused compare-and-swap (409) from
// other failures.
function failure(res, body) {
  const text = body && typeof body.error === 'string' && body.error ? body.error : '';
  return withStatus(new Error(text || res.statusText || 'HTTP ' + res.status), res.status);
}

function withStatus(err, status) {
  err.status = status;
  return err;
}

function parseJson(text) {
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

async function readJson(res) {
  return parseJson(await res.text());
}

export function createStorage(env = {}) {
  let pingTimer = null;

  const getWindow = () => (env.window !== undefined ? env.window : globalThis.window);
  const doFetch = (url, init) => (env.fetch || globalThis.fetch)(url, init);

  // A native shell installs its handler before any script of the page runs, so asking on
  // each operation gives the same answer all along; not caching it keeps tests independent.
  function native() {
    return findBridge(getWindow());
  }

  // A text reply of the shell: its JSON text, or empty for none.
  function parseReply(reply) {
    if (reply === null || reply === undefined || reply === '') return null;
    return typeof reply === 'string' ? JSON.parse(reply) : reply;
  }

  // The answer to the read the page sent as it began (index.html), taken once: every later read
  // asks afresh. A page given its own fetch (the tests) never takes it.
  function earlyRead() {
    const early = env.fetch ? undefined : globalThis.earlyData;
    if (!early) return null;
    globalThis.earlyData = undefined;
    return early.catch(readDataFile);
  }

  // The main data file's reply and its text.
  async function readDataFile() {
    const res = await doFetch('/api/db', { cache: 'no-store' });
    return { res, text: await res.text() };
  }

  // The main data file as { value, copy() }, or null when there is none: `copy` parses the
  // text read once more, which gives a second, independent copy of the file for far less than
  // copying the parsed value.
  async function loadCopyable() {
    const b = native();
    if (b) {
      const reply = await b.postMessage({ type: 'load' });
      const value = parseReply(reply);
      if (value === null) return null;
      return { value, copy: () => (typeof reply === 'string' ? JSON.parse(reply) : structuredClone(reply)) };
    }
    const { res, text } = await (earlyRead() || readDataFile());
    const body = parseJson(text);
    if (!res.ok) throw failure(res, body);
    // Only an explicit {"db": null} means "no file". A reply that is not JSON (the host wraps
    // an unreadable db.json as it is) must never be taken for a missing file, or the next save
    // would replace the user's data with an empty file.
    if (!body || typeof body !== 'object' || !('db' in body)) {
      throw new Error('The data file could not be read: it is not valid JSON');
    }
    if (body.db === null) return null;
    return { value: body.db, copy: () => JSON.parse(text).db };
  }

  async function load() {
    const r = await loadCopyable();
    return r ? r.value : null;
  }

  // `base`, when given, is the revision the content was merged against: the host then writes
  // only while the file still has that revision and answers 409 otherwise. A native shell has
  // no such check and writes as before.
  function save(content, base) {
    return saveText(JSON.stringify(content), base);
  }

  // As save, with the content already turned into JSON text, as a string or a Blob. The body
  // goes as a Blob: handing fetch a string of ten million characters costs the page's thread
  // several times as much.
  async function saveText(data, base) {
    const b = native();
    if (b) {
      const text = typeof data === 'string' ? data : await data.text();
      const reply = await b.postMessage({ type: 'save', data: text });
      if (reply !== 'ok') throw new Error(String(reply ?? '') || 'The native shell did not confirm the save');
      return;
    }
    const url = typeof base === 'string' ? '/api/db?base=' + encodeURIComponent(base) : '/api/db';
    const res = await doFetch(url, {
      method: 'PUT',
      headers: { 'Content-Type': 'application/json' },
      body: typeof data === 'string' ? new Blob([data], { type: 'application/json' }) : data,
    });
    if (!res.ok) throw withStatus(new Error(res.statusText || 'HTTP ' + res.status), res.status);
  }

  // The main data file's last write as the window closes (`data` its whole body as text): a
  // beacon, which the browser still sends once the page has gone, named by the revision `base`
  // as any write is. Browsers take at most 64 KiB in beacons; a larger file goes as an ordinary
  // request, which usually still reaches the host on loopback before the page is gone.
  function sendOnClose(data, base) {
    const url = '/api/db?base=' + encodeURIComponent(base);
    if (navigator.sendBeacon(url, new Blob([data], { type: 'application/json' }))) return;
    doFetch(url, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: data }).catch(() => {});
  }

  async function call(type, args) {
    const json = JSON.stringify(args ?? {});
    const b = native();
    if (b) return parseReply(await b.postMessage({ type, args: json }));
    const res = await doFetch('/api/' + encodeURIComponent(type), {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: json,
    });
    const body = await readJson(res);
    if (!res.ok) throw failure(res, body);
    if (!body || typeof body !== 'object') throw new Error('Unexpected reply from the host');
    return body.result;
  }

  // Messages a native shell takes without a reply (download, print, showData).
  function post(message) {
    const b = native();
    if (!b) return;
    Promise.resolve()
      .then(() => b.postMessage(message))
      .catch(() => {});
  }

  function ping() {
    Promise.resolve()
      .then(() => doFetch('/api/ping', { cache: 'no-store' }))
      .catch(() => {});
  }

  // The host ends itself when pings stop, so only a page served by the host pings.
  function startPing() {
    if (native() || pingTimer !== null) return false;
    ping();
    pingTimer = setInterval(ping, PING_MS);
    return true;
  }

  function stopPing() {
    clearInterval(pingTimer);
    pingTimer = null;
  }

  return { load, loadCopyable, save, saveText, sendOnClose, call, native, post, startPing, stopPing };
}

export const storage = createStorage();
export const startPing = () => storage.startPing();
