// Broadcast, presence, private channels and tokens through the real client, plus the framing details
// it hides, checked on a bare socket.
import { afterEach, describe, expect, it } from 'vitest';
import { createClient, type RealtimeChannel, type SupabaseClient } from '@supabase/supabase-js';
import { randomUUID } from 'node:crypto';
import WebSocket from 'ws';
import { backendKeys, newClient } from './support';
import {
  RawSocket,
  closeAll,
  mintToken,
  refused,
  roundTrip,
  subscribed,
  uniqueTopic,
  waitFor,
} from './realtime-support';

const open: SupabaseClient[] = [];
const raws: RawSocket[] = [];
// A client that authorises its realtime with a token of the test's choosing (the API key when none);
// `tokens.get(client)` may be swapped and pushed with `client.realtime.setAuth()`.
const tokens = new Map<SupabaseClient, { token?: string }>();
async function client(token?: string, vsn: '1.0.0' | '2.0.0' = '2.0.0'): Promise<SupabaseClient> {
  const { url, anon_key } = backendKeys();
  const holder = { token };
  const c: SupabaseClient = token
    ? createClient(url, anon_key, {
        accessToken: async () => holder.token ?? anon_key,
        realtime: { transport: WebSocket as never, vsn },
      })
    : vsn === '1.0.0'
      ? createClient(url, anon_key, {
          auth: { persistSession: false, autoRefreshToken: false },
          realtime: { transport: WebSocket as never, vsn },
        })
      : newClient('anon');
  tokens.set(c, holder);
  open.push(c);
  // Joins made before the client has read its token go out without one (and fall back to the key).
  if (token) await c.realtime.setAuth();
  return c;
}
async function swapToken(c: SupabaseClient, token: string) {
  tokens.get(c)!.token = token;
  await c.realtime.setAuth();
}
afterEach(async () => {
  await closeAll(...open.splice(0));
  for (const r of raws.splice(0)) r.close();
});

type Received = { event: string; payload: unknown }[];
function listen(channel: RealtimeChannel, into: Received) {
  return channel.on('broadcast', { event: '*' }, (m) => into.push({ event: m.event, payload: m.payload }));
}

describe('broadcast', () => {
  it('reaches the other members, and the sender only when it asked for self', async () => {
    const topic = uniqueTopic('room');
    const quiet: Received = [],
      echoing: Received = [],
      other: Received = [];
    const clients = [await client(), await client(), await client()] as const;
    const a = await subscribed(listen(clients[0].channel(topic), quiet));
    const b = await subscribed(listen(clients[1].channel(topic, { config: { broadcast: { self: true } } }), echoing));
    await subscribed(listen(clients[2].channel(topic), other));

    expect(await a.send({ type: 'broadcast', event: 'cursor', payload: { x: 1 } })).toBe('ok');
    // Two sockets carry no order between them: let the first message land before the second is sent.
    await waitFor(() => other.length === 1 && echoing.length === 1);
    expect(await b.send({ type: 'broadcast', event: 'cursor', payload: { x: 2 } })).toBe('ok');
    await waitFor(() => other.length === 2);
    await waitFor(() => echoing.length === 2);
    // Nothing else is still on its way to any of them.
    for (const c of clients) await roundTrip(c);
    expect(other.map((m) => m.payload)).toEqual([{ x: 1 }, { x: 2 }]);
    expect(echoing.map((m) => m.payload)).toEqual([{ x: 1 }, { x: 2 }]);
    expect(quiet.map((m) => m.payload)).toEqual([{ x: 2 }]);
  });

  it('acknowledges a send when ack is on, and passes raw bytes through', async () => {
    const topic = uniqueTopic('room');
    const got: Received = [];
    const sender = await subscribed((await client()).channel(topic, { config: { broadcast: { ack: true } } }));
    await subscribed(listen((await client()).channel(topic), got));
    expect(await sender.send({ type: 'broadcast', event: 'json', payload: { n: 1 } })).toBe('ok');
    const bytes = new Uint8Array([0, 1, 2, 255]).buffer;
    expect(await sender.send({ type: 'broadcast', event: 'blob', payload: bytes })).toBe('ok');
    await waitFor(() => got.length === 2);
    expect(got[0]).toEqual({ event: 'json', payload: { n: 1 } });
    expect(got[1]!.event).toBe('blob');
    expect([...new Uint8Array(got[1]!.payload as ArrayBuffer)]).toEqual([0, 1, 2, 255]);
  });

  it('speaks the 1.0.0 object framing to an older client on the same topic', async () => {
    const topic = uniqueTopic('room');
    const modern: Received = [],
      legacy: Received = [];
    const v1 = await subscribed(listen((await client(undefined, '1.0.0')).channel(topic), legacy));
    const v2 = await subscribed(listen((await client()).channel(topic), modern));
    await v1.send({ type: 'broadcast', event: 'from-v1', payload: { a: 1 } });
    await v2.send({ type: 'broadcast', event: 'from-v2', payload: { b: 2 } });
    await waitFor(() => modern.length === 1 && legacy.length === 1);
    expect(modern[0]).toEqual({ event: 'from-v1', payload: { a: 1 } });
    expect(legacy[0]).toEqual({ event: 'from-v2', payload: { b: 2 } });
  });

  it('is accepted over HTTP from a client that has not joined', async () => {
    const topic = uniqueTopic('lobby');
    const got: Received = [];
    await subscribed(listen((await client()).channel(topic), got));
    const outsider = (await client()).channel(topic);
    expect(await outsider.send({ type: 'broadcast', event: 'hello', payload: { via: 'http' } })).toBe('ok');
    await waitFor(() => got.length === 1);
    expect(got[0]).toEqual({ event: 'hello', payload: { via: 'http' } });
  });

  it('answers the HTTP route with 202, refuses malformed bodies and unauthorised private topics', async () => {
    const { url, anon_key } = backendKeys();
    const user = randomUUID();
    const post = (body: unknown, token = anon_key) =>
      fetch(`${url}/realtime/v1/api/broadcast`, {
        method: 'POST',
        headers: { apikey: anon_key, authorization: `Bearer ${token}`, 'content-type': 'application/json' },
        body: JSON.stringify(body),
      });
    const privateGot: Received = [];
    const listener = await client(mintToken({ sub: user }));
    await subscribed(listen(listener.channel(`me:${user}`, { config: { private: true } }), privateGot));

    const cases: { body: unknown; token?: string; status: number }[] = [
      { body: { messages: [{ topic: 'x', event: 'e', payload: {} }] }, status: 202 },
      { body: { nothing: true }, status: 400 },
      { body: { messages: [{ event: 'e' }] }, status: 400 },
      { body: { messages: [{ topic: `me:${user}`, event: 'e', payload: {}, private: true }] }, status: 403 },
      {
        body: { messages: [{ topic: `me:${user}`, event: 'e', payload: {}, private: true }] },
        token: mintToken({ sub: randomUUID() }),
        status: 403,
      },
      {
        body: { messages: [{ topic: `me:${user}`, event: 'mine', payload: { ok: 1 }, private: true }] },
        token: mintToken({ sub: user }),
        status: 202,
      },
    ];
    for (const c of cases) {
      const res = await post(c.body, c.token);
      expect(res.status, JSON.stringify(c.body)).toBe(c.status);
    }
    // Every post was handed on before it was answered; a round trip on the listener's socket brings
    // in anything they sent it.
    await roundTrip(listener);
    expect(privateGot).toEqual([{ event: 'mine', payload: { ok: 1 } }]);
  });
});

describe('presence', () => {
  it('syncs the state on join, reports joins, re-tracks and leaves when a socket goes', async () => {
    const topic = uniqueTopic('org');
    const watcher = (await client()).channel(topic, { config: { presence: { key: 'watcher' } } });
    const joins: { key: string; metas: unknown[] }[] = [];
    const leaves: string[] = [];
    watcher
      .on('presence', { event: 'join' }, ({ key, newPresences }) => joins.push({ key, metas: newPresences }))
      .on('presence', { event: 'leave' }, ({ key }) => leaves.push(key));
    await subscribed(watcher);

    const early = await client();
    const own: unknown[] = [];
    const first = early.channel(topic, { config: { presence: { key: 'early' } } });
    first.on('presence', { event: 'join' }, ({ newPresences }) => own.push(...newPresences));
    await subscribed(first);
    expect(await first.track({ beat: 1 })).toBe('ok');
    await waitFor(() => joins.some((j) => j.key === 'early'));

    // A late joiner gets the state that is already there.
    const late = (await client()).channel(topic, { config: { presence: { key: 'late' } } });
    late.on('presence', { event: 'sync' }, () => {});
    await subscribed(late);
    await waitFor(() => 'early' in late.presenceState());
    expect(late.presenceState().early).toEqual([
      expect.objectContaining({ beat: 1, presence_ref: expect.any(String) }),
    ]);

    // Every re-track is a join with the new payload, also for the tracker itself.
    expect(await first.track({ beat: 2 })).toBe('ok');
    await waitFor(() => joins.filter((j) => j.key === 'early').length === 2);
    await waitFor(() => own.length >= 2);
    expect(own.at(-1)).toEqual(expect.objectContaining({ beat: 2 }));
    expect(watcher.presenceState().early).toEqual([expect.objectContaining({ beat: 2 })]);

    // The socket goes away without leaving.
    const leavesBefore = leaves.length;
    early.realtime.disconnect();
    await waitFor(() => leaves.length > leavesBefore);
    expect(leaves.at(-1)).toBe('early');
    expect(watcher.presenceState().early).toBeUndefined();
  });

  it('untracks on request and gives a key to a channel that has none', async () => {
    const topic = uniqueTopic('org');
    const watcher = (await client()).channel(topic, { config: { presence: { key: 'w' } } });
    watcher.on('presence', { event: 'sync' }, () => {});
    await subscribed(watcher);
    const anonymous = await subscribed((await client()).channel(topic));
    expect(await anonymous.track({ here: true })).toBe('ok');
    const key = await waitFor(() => Object.keys(watcher.presenceState()).find((k) => k !== 'w'));
    expect(key).toMatch(/^[0-9a-f-]{36}$/);
    expect(await anonymous.untrack()).toBe('ok');
    await waitFor(() => !(key in watcher.presenceState()));
  });
});

describe('private channels and tokens', () => {
  it('lets a user into their own private channel and refuses others and anonymous callers', async () => {
    const user = randomUUID();
    const topic = `me:${user}`;
    await subscribed((await client(mintToken({ sub: user }))).channel(topic, { config: { private: true } }));
    for (const token of [mintToken({ sub: randomUUID() }), undefined]) {
      const reason = await refused((await client(token)).channel(topic, { config: { private: true } }));
      expect(reason).toMatch(/No autorizado/);
    }
    // A topic word that has no rule is closed to everyone.
    const reason = await refused(
      (await client(mintToken({ sub: user }))).channel(uniqueTopic('nothing'), { config: { private: true } }),
    );
    expect(reason).toMatch(/No autorizado/);
  });

  it('keeps private and public channels of one name apart', async () => {
    const user = randomUUID();
    const topic = `me:${user}`;
    const publicGot: Received = [],
      privateGot: Received = [];
    const privClient = await client(mintToken({ sub: user }));
    const pubClient = await client();
    const priv = await subscribed(listen(privClient.channel(topic, { config: { private: true } }), privateGot));
    const pub = await subscribed(listen(pubClient.channel(topic), publicGot));
    await priv.send({ type: 'broadcast', event: 'secret', payload: {} });
    await pub.send({ type: 'broadcast', event: 'open', payload: {} });
    // Each socket's messages are handled in order: once a round trip on the sender's socket is back,
    // its broadcast was handed on; one on the other's socket then brings in whatever it was given.
    await roundTrip(privClient);
    await roundTrip(pubClient);
    await roundTrip(privClient);
    expect(publicGot).toEqual([]);
    expect(privateGot).toEqual([]);
    // The user's second window does hear the private one.
    const again = (await client(mintToken({ sub: user }))).channel(topic, { config: { private: true } });
    await subscribed(listen(again, privateGot));
    await priv.send({ type: 'broadcast', event: 'secret', payload: { n: 2 } });
    await waitFor(() => privateGot.length === 1);
    await roundTrip(privClient);
    await roundTrip(pubClient);
    expect(privateGot).toEqual([{ event: 'secret', payload: { n: 2 } }]);
    expect(publicGot).toEqual([]);
  });

  it('joins with the API key when the first join carries no token', async () => {
    const raw = await RawSocket.open();
    raws.push(raw);
    raw.send(['1', '1', 'realtime:anon-room', 'phx_join', { config: { private: false } }]);
    const reply = (await raw.next((f) => Array.isArray(f) && f[1] === '1')) as unknown[];
    expect(reply[3]).toBe('phx_reply');
    expect(reply[4]).toEqual({ status: 'ok', response: { postgres_changes: [] } });
    raw.send(['1', '2', 'realtime:me:someone', 'phx_join', { config: { private: true } }]);
    const refusal = (await raw.next((f) => Array.isArray(f) && f[1] === '2')) as unknown[];
    expect(refusal[4]).toMatchObject({ status: 'error', response: { reason: expect.stringMatching(/No autorizado/) } });
  });

  it('swaps the claims on a token update and closes the channel when the token is expired or refused', async () => {
    const user = randomUUID();
    const c = await client(mintToken({ sub: user }));
    const statuses: string[] = [];
    const system: unknown[] = [];
    const channel = c.channel(`me:${user}`, { config: { private: true } });
    channel.on('system', {}, (m) => system.push(m));
    await new Promise<void>((resolve) =>
      channel.subscribe((s) => {
        statuses.push(s);
        if (s === 'SUBSCRIBED') resolve();
      }),
    );

    // A fresh token for the same user keeps the channel open.
    await swapToken(c, mintToken({ sub: user, exp: Math.floor(Date.now() / 1000) + 7200 }));
    // The socket's messages are handled in order: a closing would come back before this round trip.
    await roundTrip(c);
    expect(statuses).toEqual(['SUBSCRIBED']);

    await swapToken(c, mintToken({ sub: user, exp: Math.floor(Date.now() / 1000) - 10 }));
    await waitFor(() => statuses.includes('CLOSED'));
    expect(system).toContainEqual(
      expect.objectContaining({ status: 'error', message: expect.stringMatching(/JWT expired/) }),
    );
  });

  it('closes a channel when its token runs out while joined', async () => {
    const user = randomUUID();
    const c = await client(mintToken({ sub: user, exp: Math.floor(Date.now() / 1000) + 2 }));
    const statuses: string[] = [];
    const system: unknown[] = [];
    const channel = c.channel(uniqueTopic('room'));
    channel.on('system', {}, (m) => system.push(m));
    await new Promise<void>((resolve) =>
      channel.subscribe((s) => {
        statuses.push(s);
        if (s === 'SUBSCRIBED') resolve();
      }),
    );
    await waitFor(() => statuses.includes('CLOSED'), 15_000);
    expect(system).toContainEqual(expect.objectContaining({ status: 'error', message: 'JWT expired' }));
  });

  it('closes a private channel whose new token belongs to someone else', async () => {
    const user = randomUUID();
    const c = await client(mintToken({ sub: user }));
    const statuses: string[] = [];
    const channel = c.channel(`me:${user}`, { config: { private: true } });
    await new Promise<void>((resolve) =>
      channel.subscribe((s) => {
        statuses.push(s);
        if (s === 'SUBSCRIBED') resolve();
      }),
    );
    await swapToken(c, mintToken({ sub: randomUUID() }));
    await waitFor(() => statuses.includes('CLOSED'));
  });
});

describe('framing', () => {
  it('answers heartbeats and unknown topics under both versions', async () => {
    for (const vsn of ['2.0.0', '1.0.0'] as const) {
      const raw = await RawSocket.open(vsn);
      raws.push(raw);
      if (vsn === '2.0.0') {
        raw.send([null, '7', 'phoenix', 'heartbeat', {}]);
        expect(await raw.next((f) => Array.isArray(f) && f[1] === '7')).toEqual([
          null,
          '7',
          'phoenix',
          'phx_reply',
          { status: 'ok', response: {} },
        ]);
        raw.send(['3', '8', 'realtime:never-joined', 'broadcast', { type: 'broadcast', event: 'e', payload: {} }]);
        expect(await raw.next((f) => Array.isArray(f) && f[1] === '8')).toMatchObject([
          '3',
          '8',
          'realtime:never-joined',
          'phx_reply',
          { status: 'error' },
        ]);
      } else {
        raw.send({ topic: 'phoenix', event: 'heartbeat', payload: {}, ref: '7' });
        expect(await raw.next((f) => (f as { ref?: string }).ref === '7')).toEqual({
          topic: 'phoenix',
          event: 'phx_reply',
          payload: { status: 'ok', response: {} },
          ref: '7',
          join_ref: null,
        });
      }
    }
  });

  it('reads odd join settings as off instead of failing the join', async () => {
    const raw = await RawSocket.open();
    raws.push(raw);
    raw.send([
      '5',
      '5',
      'realtime:odd',
      'phx_join',
      { config: { private: 'yes', broadcast: 5, presence: { enabled: 1 }, postgres_changes: null } },
    ]);
    expect(await raw.next((f) => Array.isArray(f) && f[1] === '5')).toEqual([
      '5',
      '5',
      'realtime:odd',
      'phx_reply',
      { status: 'ok', response: { postgres_changes: [] } },
    ]);
    raw.send([
      '5',
      '6',
      'realtime:odd',
      'phx_join',
      { config: { postgres_changes: [{ event: 'TRUNCATE', schema: 'public', table: 'profiles' }] } },
    ]);
    expect(await raw.next((f) => Array.isArray(f) && f[1] === '6')).toMatchObject([
      '5',
      '6',
      'realtime:odd',
      'phx_reply',
      { status: 'error', response: { reason: expect.stringMatching(/Evento/) } },
    ]);
  });

  it('bounds the channels of one connection', async () => {
    const raw = await RawSocket.open();
    raws.push(raw);
    for (let i = 1; i <= 101; i++) raw.send([String(i), String(i), `realtime:many-${i}`, 'phx_join', { config: {} }]);
    const last = (await raw.next((f) => Array.isArray(f) && f[1] === '101')) as unknown[];
    expect(last[4]).toMatchObject({
      status: 'error',
      response: { reason: expect.stringMatching(/Demasiados canales/) },
    });
    const replies = raw.texts().filter((f) => Array.isArray(f) && f[3] === 'phx_reply') as unknown[][];
    expect(replies.filter((f) => (f[4] as { status: string }).status === 'ok')).toHaveLength(100);
    // Leaving one makes room again.
    raw.send(['1', '102', 'realtime:many-1', 'phx_leave', {}]);
    raw.send(['103', '103', 'realtime:many-101', 'phx_join', { config: {} }]);
    expect(await raw.next((f) => Array.isArray(f) && f[1] === '103')).toMatchObject([
      '103',
      '103',
      'realtime:many-101',
      'phx_reply',
      { status: 'ok' },
    ]);
  });

  it('refuses an unknown protocol version and a bad API key before the upgrade', async () => {
    await expect(RawSocket.open('3.0.0' as '2.0.0')).rejects.toThrow(/status 400/);
    await expect(RawSocket.open('2.0.0', 'not-a-key')).rejects.toThrow(/status 40[13]/);
  });
});
