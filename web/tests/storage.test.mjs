// The storage adaptor against a fake host (a fetch that answers like the host's routes) and
// against a fake native shell. The end-to-end run against the real host lives with the e2e tests.
import { test, mock } from 'node:test';
import assert from 'node:assert/strict';
import { createStorage } from '../js/foundation/storage.js';

// A fetch that records every request and answers from a table keyed "METHOD /path".
function fakeHost(routes) {
  const requests = [];
  const fetch = async (url, init = {}) => {
    const method = init.method || 'GET';
    requests.push({ method, url, headers: init.headers || {}, body: init.body });
    const answer = routes[`${method} ${url}`];
    if (!answer) return new Response('', { status: 404, statusText: 'Not Found' });
    if (answer instanceof Error) throw answer;
    const [status, statusText, body] = answer;
    return new Response(body, { status, statusText });
  };
  return { storage: createStorage({ fetch, window: null }), requests };
}

function fakeShell(reply) {
  const messages = [];
  const bridge = {
    postMessage: async (m) => {
      messages.push(m);
      return typeof reply === 'function' ? reply(m) : reply;
    },
  };
  const fetch = async () => assert.fail('a native shell page must not reach /api/');
  const storage = createStorage({ fetch, window: { webkit: { messageHandlers: { native: bridge } } } });
  return { storage, messages };
}

test('load answers null only for a successful reply without a file', async () => {
  const { storage, requests } = fakeHost({ 'GET /api/db': [200, 'OK', '{"db":null}'] });
  assert.equal(await storage.load(), null);
  assert.equal(requests[0].method, 'GET');
});

test('load answers the parsed file', async () => {
  const file = { version: 2, settings: { activeBusiness: 'a' }, businesses: [{ id: 'a' }] };
  const { storage } = fakeHost({ 'GET /api/db': [200, 'OK', `{"db":${JSON.stringify(file)}}`] });
  assert.deepEqual(await storage.load(), file);
});

test('a failed load is an error, never a missing file', async () => {
  const cases = [
    [[500, 'Internal Server Error', '{"error":"permission denied"}\n'], 'permission denied'],
    [[500, 'Internal Server Error', ''], 'Internal Server Error'],
    [[503, 'Service Unavailable', '<html>busy</html>'], 'Service Unavailable'],
    [[500, '', '{"error":""}'], 'HTTP 500'],
    // The host wraps a corrupt db.json as it is, so the envelope itself is not JSON.
    [[200, 'OK', '{"db":{"version":2,"settings":'], /not valid JSON/],
    [[200, 'OK', '{"ok":true}'], /not valid JSON/],
  ];
  for (const [answer, message] of cases) {
    const { storage } = fakeHost({ 'GET /api/db': answer });
    await assert.rejects(storage.load(), { message }, JSON.stringify(answer));
  }
});

test('an unreachable host fails every operation with the network message', async () => {
  const down = new TypeError('fetch failed');
  const { storage } = fakeHost({ 'GET /api/db': down, 'PUT /api/db': down, 'POST /api/syncInfo': down });
  await assert.rejects(storage.load(), down);
  await assert.rejects(storage.save({ settings: {} }), down);
  await assert.rejects(storage.call('syncInfo'), down);
});

test('save sends the content as compact JSON with a JSON content type', async () => {
  const { storage, requests } = fakeHost({ 'PUT /api/db': [200, 'OK', '{"ok":true}\n'] });
  const content = { version: 2, settings: { order: ['a'] }, businesses: [{ id: 'a', note: 'x\ny' }] };
  await storage.save(content);
  assert.equal(requests.length, 1);
  assert.equal(requests[0].headers['Content-Type'], 'application/json');
  assert.equal(await requests[0].body.text(), JSON.stringify(content));
});

test('a refused save fails with the status text', async () => {
  const { storage } = fakeHost({ 'PUT /api/db': [400, 'Bad Request', '{"error":"unexpected data shape"}'] });
  await assert.rejects(storage.save({}), { message: 'Bad Request' });
});

test('call posts its arguments and answers the result member', async () => {
  const backups = [{ name: 'db-2024-01-02.json', size: 10, modified: '2024-01-02T10:00:00Z' }];
  const { storage, requests } = fakeHost({
    'POST /api/listBackups': [200, 'OK', `{"result":${JSON.stringify(backups)}}\n`],
    'POST /api/readData': [200, 'OK', '{"result":null}\n'],
  });
  assert.deepEqual(await storage.call('listBackups', {}), backups);
  assert.equal(requests[0].body, '{}');
  assert.equal(requests[0].headers['Content-Type'], 'application/json');
  await storage.call('listBackups');
  assert.equal(requests[1].body, '{}', 'no arguments are sent as an empty object');
  assert.equal(await storage.call('readData', { folder: '/biz' }), null);
  assert.equal(requests[2].body, '{"folder":"/biz"}');
});

test('a refused call fails with the host error text, else the status text', async () => {
  const { storage } = fakeHost({
    'POST /api/writeData': [400, 'Bad Request', '{"error":"unexpected data shape"}\n'],
    'POST /api/nope': [404, 'Not Found', '{"error":"not found"}\n'],
    'POST /api/setFolder': [405, 'Method Not Allowed', ''],
  });
  await assert.rejects(storage.call('writeData', { folder: '/x', data: '{}' }), { message: 'unexpected data shape' });
  await assert.rejects(storage.call('nope', {}), { message: 'not found' });
  await assert.rejects(storage.call('setFolder', { path: '/y' }), { message: 'Method Not Allowed' });
});

test('inside a native shell the three operations are messages', async () => {
  const file = { version: 2, settings: {}, businesses: [] };
  const { storage, messages } = fakeShell((m) => {
    if (m.type === 'load') return JSON.stringify(file);
    if (m.type === 'save') return 'ok';
    if (m.type === 'listBackups') return '[{"name":"b"}]';
    return '';
  });
  assert.deepEqual(await storage.load(), file);
  await storage.save({ a: 1 });
  assert.deepEqual(await storage.call('listBackups', { folder: null }), [{ name: 'b' }]);
  assert.equal(await storage.call('snapshot', { label: 'x', folder: null }), null);
  assert.deepEqual(messages, [
    { type: 'load' },
    { type: 'save', data: '{"a":1}' },
    { type: 'listBackups', args: '{"folder":null}' },
    { type: 'snapshot', args: '{"label":"x","folder":null}' },
  ]);
});

test('a native shell: an empty load reply means no file, a save reply other than ok is the error', async () => {
  for (const reply of ['', null, undefined]) assert.equal(await fakeShell(reply).storage.load(), null);
  await assert.rejects(fakeShell('disk full').storage.save({}), { message: 'disk full' });
  await assert.rejects(fakeShell('').storage.save({}), /did not confirm/);
});

test('the ping runs at start and every 20 seconds, ignoring failures', async () => {
  mock.timers.enable({ apis: ['setInterval'] });
  let pings = 0;
  const fetch = async (url) => {
    assert.equal(url, '/api/ping');
    pings++;
    throw new TypeError('fetch failed');
  };
  const storage = createStorage({ fetch, window: null });
  try {
    assert.equal(storage.startPing(), true);
    assert.equal(storage.startPing(), false, 'a second start adds no second timer');
    await new Promise((r) => setImmediate(r));
    assert.equal(pings, 1);
    mock.timers.tick(19999);
    await new Promise((r) => setImmediate(r));
    assert.equal(pings, 1);
    mock.timers.tick(1);
    mock.timers.tick(20000);
    await new Promise((r) => setImmediate(r));
    assert.equal(pings, 3);
  } finally {
    storage.stopPing();
    mock.timers.reset();
  }
});

test('inside a native shell no ping is sent', async () => {
  const { storage } = fakeShell('');
  try {
    assert.equal(storage.startPing(), false);
  } finally {
    storage.stopPing();
  }
});
