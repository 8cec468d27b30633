// Refused tokens and bad signalling input: each ends only its own connection, with a reason the
// client shows, while the room keeps serving its participants.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser } from 'playwright-core';
import WebSocket from 'ws';
import { LeaveRequest_Action, SignalResponse } from '@livekit/protocol';
import { launchMediaBrowser, Participant, servePage, signToken, startMedia, token, type MediaServer } from './support';

let server: MediaServer;
let page: { url: string; close: () => Promise<void> };
let browser: Browser;
let host: Participant;
const room = 'sala-acceso';

beforeAll(async () => {
  server = await startMedia();
  page = await servePage();
  browser = await launchMediaBrowser();
  host = await Participant.open(browser, page.url, 'ana');
  expect(await host.join(server.url, token(server.keys, 'ana', room))).toBe(true);
});

afterAll(async () => {
  await browser?.close();
  await page?.close();
  await server?.stop();
});

// The client's own check of a token, as it asks after a refused upgrade.
async function validate(tok: string) {
  const res = await fetch(`${server.httpUrl}/rtc/validate?access_token=${encodeURIComponent(tok)}`);
  return { status: res.status, text: await res.text() };
}

describe('access tokens', () => {
  const now = Math.floor(Date.now() / 1000);
  const claims = (over: Record<string, unknown>) => ({
    iss: server.keys.api_key, sub: 'eva', nbf: now - 5, exp: now + 600,
    video: { room, roomJoin: true }, ...over,
  });
  const cases: { name: string; make: () => string; message: string }[] = [
    { name: 'signed with another secret', make: () => signToken('y'.repeat(64), claims({})), message: 'La firma del permiso de acceso no es válida' },
    { name: 'expired', make: () => signToken(server.keys.api_secret, claims({ exp: now - 10 })), message: 'El permiso de acceso caducó' },
    { name: 'not yet valid', make: () => signToken(server.keys.api_secret, claims({ nbf: now + 600 })), message: 'El permiso de acceso todavía no es válido' },
    { name: 'another issuer', make: () => signToken(server.keys.api_secret, claims({ iss: 'otro' })), message: 'El permiso de acceso es de otro servidor de video' },
    { name: 'without roomJoin', make: () => signToken(server.keys.api_secret, claims({ video: { room } })), message: 'El permiso de acceso no permite entrar a la sala' },
    { name: 'without a room', make: () => signToken(server.keys.api_secret, claims({ video: { roomJoin: true } })), message: 'El permiso de acceso no nombra ninguna sala' },
    { name: 'garbage', make: () => 'no-es-un-token', message: 'El permiso de acceso está mal formado' },
  ];
  for (const c of cases) {
    it(`refuses a token ${c.name}, in the client too`, async () => {
      expect(await validate(c.make())).toEqual({ status: 401, text: c.message });
    });
  }

  it('shows the refusal in the client and keeps it out of the room', async () => {
    const eva = await Participant.open(browser, page.url, 'eva');
    expect(await eva.join(server.url, signToken('y'.repeat(64), claims({})), { publish: false })).toBe(false);
    const refused = await eva.waitFor({ type: 'refused' });
    expect(refused.message).toContain('La firma del permiso de acceso no es válida');
    await eva.close();
  });

  it('admits a token for another room only to that room', async () => {
    const eva = await Participant.open(browser, page.url, 'eva');
    expect(await eva.join(server.url, token(server.keys, 'eva', 'otra-sala'), { publish: false })).toBe(true);
    expect(await eva.page.evaluate(() => (window as any).kx.remotes())).toEqual([]);
    await eva.leave();
    expect((await host.log()).some((e) => e.type === 'joined' && e.identity === 'eva')).toBe(false);
    await eva.close();
  });

  it('answers the single-connection path with a plain 404, so the client falls back', async () => {
    for (const path of ['/rtc/v1', '/rtc/v1/validate']) {
      const res = await fetch(`${server.httpUrl}${path}?access_token=x`);
      expect(res.status).toBe(404);
      expect(await res.text()).not.toContain('room does not exist');
    }
    expect(await validate(token(server.keys, 'eva', room))).toEqual({ status: 200, text: 'success' });
  });
});

describe('the grant\'s permissions', () => {
  it('keeps a participant without canPublish from publishing, without canSubscribe from receiving, without canPublishData from sending data', async () => {
    await host.waitFor({ type: 'connected' });
    const viewer = await Participant.open(browser, page.url, 'walt');
    expect(await viewer.join(server.url, token(server.keys, 'walt', room, { canPublish: false, canSubscribe: false, canPublishData: false }))).toBe(true);
    expect(await viewer.waitFor({ type: 'connected' })).toMatchObject({ canPublish: false, canSubscribe: false, canPublishData: false });
    expect((await viewer.waitFor({ type: 'publish-refused' })).message).toContain('insufficient permissions');
    await viewer.waitFor({ type: 'published', identity: 'ana', source: 'camera' });

    // Someone who may subscribe and joins later gets the host's camera; by then the viewer would
    // have had it too.
    const later = await Participant.open(browser, page.url, 'xavi');
    expect(await later.join(server.url, token(server.keys, 'xavi', room), { publish: false })).toBe(true);
    await later.waitFor({ type: 'subscribed', identity: 'ana', kind: 'video', source: 'camera' });
    expect((await viewer.log()).filter((e) => e.type === 'subscribed')).toEqual([]);
    expect((await host.log()).filter((e) => e.type === 'published' && e.identity === 'walt')).toEqual([]);

    // The viewer's chat is dropped; one sent after it by someone allowed arrives.
    await viewer.page.evaluate(() => (window as any).kx.chat('no debería llegar').catch(() => undefined));
    await later.page.evaluate(() => (window as any).kx.chat('sí llega'));
    await host.waitFor({ type: 'chat', identity: 'xavi', text: 'sí llega' });
    await host.waitFor({ type: 'data', identity: 'xavi', topic: 'lk-chat-topic' });
    expect((await host.log()).filter((e) => (e.type === 'chat' || e.type === 'data') && e.identity === 'walt')).toEqual([]);
    await later.close();
    await viewer.close();
  });
});

describe('bad signalling input', () => {
  // A raw signalling connection; answers the close code and reason it ends with.
  function connect(tok: string, query = ''): Promise<{ ws: WebSocket; first: Promise<Buffer>; closed: Promise<{ code: number; reason: string }> }> {
    const ws = new WebSocket(`${server.url}/rtc?access_token=${tok}&protocol=16${query}`);
    const first = new Promise<Buffer>((ok) => ws.once('message', (d) => ok(d as Buffer)));
    const closed = new Promise<{ code: number; reason: string }>((ok) => ws.once('close', (code, reason) => ok({ code, reason: reason.toString() })));
    return new Promise((ok, fail) => { ws.once('open', () => ok({ ws, first, closed })); ws.once('error', fail); });
  }

  const cases: { name: string; send: (ws: WebSocket) => void; reason: string; code: number }[] = [
    { name: 'a frame that is not protobuf', send: (ws) => ws.send(Buffer.from([0xff, 0xff, 0xff, 0xff, 0x0f])), reason: 'mensaje de señalización mal formado', code: 1008 },
    { name: 'a text frame', send: (ws) => ws.send('{"offer":{}}'), reason: 'se esperaba un mensaje binario', code: 1008 },
    // field 99 (unknown to the protocol), length-delimited, empty
    { name: 'an unknown message', send: (ws) => ws.send(Buffer.from([0x9a, 0x06, 0x00])), reason: 'mensaje de señalización desconocido', code: 1008 },
    { name: 'an oversized message', send: (ws) => ws.send(Buffer.alloc(2 * 1024 * 1024, 0x0a)), reason: 'mensaje demasiado grande', code: 1009 },
  ];
  for (const c of cases) {
    it(`ends only that connection on ${c.name}`, async () => {
      const before = (await host.log()).filter((e) => e.type === 'left' && e.identity === 'intruso').length;
      const { ws, first, closed } = await connect(token(server.keys, 'intruso', room));
      await first;  // the join
      await host.waitFor({ type: 'joined', identity: 'intruso' });
      c.send(ws);
      const end = await closed;
      expect(end).toEqual({ code: c.code, reason: c.reason });
      await host.page.waitForFunction((n) => (window as any).kx.log.filter((e: any) => e.type === 'left' && e.identity === 'intruso').length > n, before);
      // The room keeps serving: the host is still connected.
      expect((await host.log()).some((e) => e.type === 'disconnected')).toBe(false);
    });
  }

  it('tells a resuming client to join afresh, at once', async () => {
    const { first, closed } = await connect(token(server.keys, 'fran', room), '&reconnect=1&sid=PA_viejo');
    const msg = SignalResponse.fromBinary(new Uint8Array(await first));
    expect(msg.message.case).toBe('leave');
    expect((msg.message.value as { action: number }).action).toBe(LeaveRequest_Action.RECONNECT);
    expect((await closed).reason).toBe('reanudar no está disponible; vuelve a entrar');
  });
});
