// Helpers for the realtime tests: subscribing with a promise, waiting for events, minted tokens and a
// raw Phoenix socket for what the client library hides.
import type { RealtimeChannel, SupabaseClient } from '@supabase/supabase-js';
import { createHmac, randomUUID } from 'node:crypto';
import { readFileSync } from 'node:fs';
import WebSocket from 'ws';
import { expect } from 'vitest';
import { backendKeys } from './support';

export function jwtSecret(): string {
  const file = process.env.KAVIX_KEYS_FILE ?? new URL('../../.local/keys.json', import.meta.url).pathname;
  return (JSON.parse(readFileSync(file, 'utf8')) as { jwt_secret: string }).jwt_secret;
}

const b64url = (data: string | Buffer) => Buffer.from(data).toString('base64url');

// A token as the auth service would sign it, for identities the tests make up.
export function mintToken(claims: Record<string, unknown>): string {
  const now = Math.floor(Date.now() / 1000);
  const body = { aud: 'authenticated', role: 'authenticated', iat: now, exp: now + 3600, ...claims };
  const head = b64url(JSON.stringify({ alg: 'HS256', typ: 'JWT' }));
  const payload = b64url(JSON.stringify(body));
  const sig = createHmac('sha256', jwtSecret()).update(`${head}.${payload}`).digest('base64url');
  return `${head}.${payload}.${sig}`;
}

export const uniqueTopic = (word: string) => `${word}:${randomUUID()}`;

export function subscribed(channel: RealtimeChannel, timeoutMs = 10_000): Promise<RealtimeChannel> {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('subscribe timed out')), timeoutMs);
    channel.subscribe((status, err) => {
      if (status === 'SUBSCRIBED') {
        clearTimeout(timer);
        resolve(channel);
      } else if (status === 'CHANNEL_ERROR' || status === 'TIMED_OUT' || status === 'CLOSED') {
        clearTimeout(timer);
        reject(err ?? new Error(status));
      }
    });
  });
}

// The error a subscription ends with; fails when it subscribes instead.
export function refused(channel: RealtimeChannel, timeoutMs = 10_000): Promise<string> {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('no refusal')), timeoutMs);
    let done = false;
    channel.subscribe((status, err) => {
      if (done) return;
      done = true;
      clearTimeout(timer);
      if (status === 'SUBSCRIBED') reject(new Error('subscribed'));
      else {
        resolve(err?.message ?? status);
        void channel.unsubscribe();
      }
    });
  });
}

export async function waitFor<T>(probe: () => T | undefined | false, timeoutMs = 5_000): Promise<T> {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const v = probe();
    if (v) return v;
    if (Date.now() > end) throw new Error('condition not reached');
    await new Promise((r) => setTimeout(r, 20));
  }
}

// A broadcast to itself through the server. The server writes to one socket in order, so once it is
// back, everything the server had sent this client before has arrived: a test that expects nothing
// (more) to come waits for this instead of sleeping.
export async function roundTrip(client: SupabaseClient): Promise<void> {
  const got: unknown[] = [];
  const channel = client
    .channel(uniqueTopic('echo'), { config: { broadcast: { self: true } } })
    .on('broadcast', { event: 'echo' }, (m) => got.push(m));
  await subscribed(channel);
  expect(await channel.send({ type: 'broadcast', event: 'echo', payload: {} })).toBe('ok');
  await waitFor(() => got.length > 0);
  await client.removeChannel(channel);
}

export async function closeAll(...clients: SupabaseClient[]) {
  await Promise.all(clients.map((c) => c.removeAllChannels()));
  for (const c of clients) c.realtime.disconnect();
}

// A bare Phoenix socket: frames in and out, for the protocol details the client library hides.
export class RawSocket {
  readonly frames: (string | Buffer)[] = [];
  private constructor(private readonly ws: WebSocket) {
    ws.on('message', (data, isBinary) => {
      this.frames.push(isBinary ? (data as Buffer) : data.toString());
    });
  }

  static open(vsn: '1.0.0' | '2.0.0' = '2.0.0', apikey = backendKeys().anon_key): Promise<RawSocket> {
    const url = `${backendKeys().url.replace(/^http/, 'ws')}/realtime/v1/websocket?apikey=${encodeURIComponent(apikey)}&vsn=${vsn}`;
    const ws = new WebSocket(url);
    return new Promise((resolve, reject) => {
      ws.once('open', () => resolve(new RawSocket(ws)));
      ws.once('error', reject);
      ws.once('unexpected-response', (_req, res) => reject(new Error(`status ${res.statusCode}`)));
    });
  }

  send(frame: unknown) {
    this.ws.send(typeof frame === 'string' || Buffer.isBuffer(frame) ? frame : JSON.stringify(frame));
  }

  texts(): unknown[] {
    return this.frames.filter((f): f is string => typeof f === 'string').map((f) => JSON.parse(f));
  }

  next<T>(match: (frame: unknown) => frame is T, timeoutMs?: number): Promise<T>;
  next(match: (frame: unknown) => boolean, timeoutMs?: number): Promise<unknown>;
  next(match: (frame: unknown) => boolean, timeoutMs = 5_000) {
    return waitFor(() => this.texts().find(match), timeoutMs);
  }

  close() {
    this.ws.close();
  }
}
