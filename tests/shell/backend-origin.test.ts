import { createServer, type Server } from 'node:http';
import { WebSocketServer } from 'ws';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { Session, tempDir } from './devtools';

// The page may talk to the backend origin the shell was built with and nowhere else. The origin is
// read from the document's own policy; a stand-in answers on its port for the test.
let backendPort = 0;
let backend: Server;
let other: Server;
let otherPort = 0;
let session: Session;

const listen = (s: Server, port: number) => new Promise<string | undefined>((ok) => {
  s.once('error', (e: NodeJS.ErrnoException) => ok(e.code ?? e.message));
  s.listen(port, '127.0.0.1', () => ok(undefined));
});
const answer = (name: string) => createServer((req, res) => {
  res.writeHead(200, { 'access-control-allow-origin': '*', 'content-type': 'text/plain' }).end(`${name} ${req.url}`);
});

// The document's policy, from its response header or its first element.
const documentPolicy = () => session.settle<string>(`new Promise((ok, fail) => {
  const r = new XMLHttpRequest();
  r.open('GET', '/');
  r.onerror = () => fail(new Error('the document could not be read'));
  r.onload = () => {
    const head = new DOMParser().parseFromString(r.responseText, 'text/html').head.firstElementChild;
    ok(r.getResponseHeader('content-security-policy')
      ?? (head && head.matches('meta[http-equiv="Content-Security-Policy"]') ? head.getAttribute('content') : ''));
  };
  r.send();
})`);

beforeAll(async () => {
  session = await Session.start({ dataHome: tempDir('kavix-shell-') });
  const policy = await documentPolicy();
  if (!policy.ok) throw new Error(String(policy.error));
  const connect = policy.value.split('; ').find((d) => d.startsWith('connect-src '))!.split(' ');
  const origin = connect.find((src) => /^http:\/\/127\.0\.0\.1:\d+$/.test(src));
  if (!origin) throw new Error(`the shell was not built for a loopback backend: ${connect.join(' ')}`);
  backendPort = Number(new URL(origin).port);
  backend = answer('backend');
  new WebSocketServer({ server: backend }).on('connection', (ws) => ws.on('message', (m) => ws.send(`eco ${m}`)));
  const taken = await listen(backend, backendPort);
  if (taken) throw new Error(`port ${backendPort} of the built-in backend origin is in use (${taken}): stop what holds it`);
  other = answer('other');
  await listen(other, 0);
  otherPort = (other.address() as { port: number }).port;
});
afterAll(async () => {
  await session?.end();
  await new Promise((ok) => (backend?.listening ? backend.close(ok) : ok(null)));
  await new Promise((ok) => (other?.listening ? other.close(ok) : ok(null)));
});

describe('the backend origin', () => {
  it('is reachable over HTTP and WebSocket; another loopback port is not', async () => {
    const r = await session.settle<[string, string, string]>(`Promise.all([
      fetch('http://127.0.0.1:${backendPort}/rest/v1/ping').then((r) => r.text()),
      new Promise((ok, fail) => {
        const ws = new WebSocket('ws://127.0.0.1:${backendPort}/realtime/v1/websocket');
        ws.onopen = () => ws.send('hola');
        ws.onmessage = (m) => { ok(m.data); ws.close(); };
        ws.onerror = () => fail('websocket failed');
      }),
      fetch('http://127.0.0.1:${otherPort}/x').then(() => 'reached', () => 'refused'),
    ])`);
    expect(r).toEqual({ ok: true, value: ['backend /rest/v1/ping', 'eco hola', 'refused'] });
  });
});
