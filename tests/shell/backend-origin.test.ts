import { createServer, type Server } from 'node:http';
import { WebSocketServer } from 'ws';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { Session, tempDir } from './devtools';

// The page may talk to the configured backend origin (the local backend's port) and nowhere else.
const BACKEND_PORT = 54321;
let backend: Server | undefined;
let other: Server;
let otherPort = 0;
let session: Session;

const listen = (s: Server, port: number) => new Promise<boolean>((ok) => {
  s.once('error', () => ok(false));
  s.listen(port, '127.0.0.1', () => ok(true));
});
const answer = (name: string) => createServer((req, res) => {
  res.writeHead(200, { 'access-control-allow-origin': '*', 'content-type': 'text/plain' }).end(`${name} ${req.url}`);
});

beforeAll(async () => {
  const b = answer('backend');
  new WebSocketServer({ server: b }).on('connection', (ws) => ws.on('message', (m) => ws.send(`eco ${m}`)));
  backend = (await listen(b, BACKEND_PORT)) ? b : undefined;
  other = answer('other');
  await listen(other, 0);
  otherPort = (other.address() as { port: number }).port;
  session = await Session.start({ dataHome: tempDir('kavix-shell-') });
});
afterAll(async () => {
  await session?.end();
  await new Promise((ok) => (backend ? backend.close(ok) : ok(null)));
  await new Promise((ok) => other.close(ok));
});

describe('the backend origin', () => {
  it('is reachable over HTTP and WebSocket; another loopback port is not', async (ctx) => {
    if (!backend) ctx.skip();  // the port is taken (a running backend): nothing to stand in for it
    const r = await session.settle<[string, string, string]>(`Promise.all([
      fetch('http://127.0.0.1:${BACKEND_PORT}/rest/v1/ping').then((r) => r.text()),
      new Promise((ok, fail) => {
        const ws = new WebSocket('ws://127.0.0.1:${BACKEND_PORT}/realtime/v1/websocket');
        ws.onopen = () => ws.send('hola');
        ws.onmessage = (m) => { ok(m.data); ws.close(); };
        ws.onerror = () => fail('websocket failed');
      }),
      fetch('http://127.0.0.1:${otherPort}/x').then(() => 'reached', () => 'refused'),
    ])`);
    expect(r).toEqual({ ok: true, value: ['backend /rest/v1/ping', 'eco hola', 'refused'] });
  });
});
