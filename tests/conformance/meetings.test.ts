// Meetings: the procedures other screens call, the refusals of the token function `livekit-token`,
// each checked by its status and code, and its grant and host actions against a stand-in for the
// media server's room API (whose keys file the backend of the test run reads).
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { FunctionsHttpError, type SupabaseClient } from '@supabase/supabase-js';
import { createHmac, randomBytes, randomUUID } from 'node:crypto';
import { rmSync, writeFileSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { newClient, signedInUser, type TestUser, addMembership, newCompany } from './support';

const service = newClient('service');
const person = (): Promise<TestUser> => signedInUser('meet', service);

const companyOf = (owner: TestUser): Promise<string> => newCompany(owner, 'meet');

const join = (user: TestUser, org: string, key = 'worker'): Promise<string> => addMembership(service, user, org, key);

// The status and body of a refused call of the token function.
async function refusedToken(client: SupabaseClient, body: Record<string, unknown>) {
  const { error } = await client.functions.invoke('livekit-token', { body });
  expect(error).toBeInstanceOf(FunctionsHttpError);
  const res = (error as FunctionsHttpError).context as Response;
  return { status: res.status, body: (await res.json()) as { error: string; code: string } };
}

let host: TestUser, member: TestUser, guest: TestUser, outsider: TestUser;
let org: string;
let meeting: string;

beforeAll(async () => {
  [host, member, guest, outsider] = await Promise.all([person(), person(), person(), person()]);
  org = await companyOf(host);
  await companyOf(outsider);
  await Promise.all([join(member, org), join(guest, org, 'guest')]);
  const made = await host.client.rpc('create_meeting', { p_org: org, p_title: 'Llamada: general', p_kind: 'instant' });
  if (made.error) throw made.error;
  meeting = made.data as string;
});

describe('meeting procedures', () => {
  it('make an instant meeting with a code, its host as host participant, read by the company only', async () => {
    const row = await member.client
      .from('meetings')
      .select('title,status,host_id,invite_code')
      .eq('id', meeting)
      .single();
    expect(row.data).toMatchObject({ title: 'Llamada: general', status: 'scheduled', host_id: host.id });
    expect(row.data!.invite_code).toMatch(/^[0-9a-f]{20}$/);
    const parts = await member.client.from('meeting_participants').select('user_id,role').eq('meeting_id', meeting);
    expect(parts.data).toEqual([{ user_id: host.id, role: 'host' }]);
    expect((await outsider.client.from('meetings').select('id').eq('id', meeting)).data).toEqual([]);
    expect(
      (await member.client.rpc('join_meeting_by_code', { p_code: row.data!.invite_code.toUpperCase() })).data,
    ).toBe(meeting);
    expect((await outsider.client.rpc('join_meeting_by_code', { p_code: row.data!.invite_code })).error?.code).toBe(
      'P0002',
    );
  });

  it.each([
    [
      'creating without meetings.create',
      () => guest.client.rpc('create_meeting', { p_org: org, p_title: 'x', p_kind: 'instant' }),
      '42501',
    ],
    [
      'creating in another company',
      () => outsider.client.rpc('create_meeting', { p_org: org, p_title: 'x', p_kind: 'instant' }),
      '42501',
    ],
    [
      'inviting by a non-administrator',
      () => member.client.rpc('invite_to_meeting', { p_meeting: meeting, p_users: [guest.id] }),
      '42501',
    ],
    [
      'inviting someone of another company',
      () => host.client.rpc('invite_to_meeting', { p_meeting: meeting, p_users: [outsider.id] }),
      '22023',
    ],
    [
      'the administration check of a participant',
      () => member.client.rpc('meeting_admin_room', { p_meeting: meeting }),
      '42501',
    ],
    [
      'writing a meeting directly',
      () => host.client.from('meetings').update({ status: 'ended' }).eq('id', meeting),
      '42501',
    ],
  ])('refuse %s', async (_what, call, code) => {
    expect((await call()).error?.code).toBe(code);
  });

  it('invite members, who are notified once', async () => {
    expect(
      (await host.client.rpc('invite_to_meeting', { p_meeting: meeting, p_users: [member.id, member.id] })).error,
    ).toBeNull();
    expect((await host.client.rpc('invite_to_meeting', { p_meeting: meeting, p_users: [member.id] })).error).toBeNull();
    const got = await member.client.from('notifications').select('kind,link').eq('kind', 'meeting_invite');
    expect(got.data).toEqual([{ kind: 'meeting_invite', link: { meeting_id: meeting } }]);
    expect((await host.client.rpc('meeting_admin_room', { p_meeting: meeting })).error).toBeNull();
  });

  it("joins by code a meeting of any of the user's companies and of no other", async () => {
    const second = await companyOf(outsider);
    await join(member, second);
    const there = await outsider.client.rpc('create_meeting', { p_org: second, p_title: 'Allá', p_kind: 'instant' });
    const code = (await service.from('meetings').select('invite_code').eq('id', there.data).single()).data!.invite_code;
    expect((await member.client.rpc('join_meeting_by_code', { p_code: code })).data).toBe(there.data);
    for (const who of [host, guest]) {
      expect((await who.client.rpc('join_meeting_by_code', { p_code: code })).error).toMatchObject({
        code: 'P0002',
        message: 'No hay ninguna reunión con ese código en tus empresas.',
      });
    }
    // A member who was suspended is no longer one of the company's.
    await service.from('memberships').update({ status: 'suspended' }).eq('org_id', second).eq('user_id', member.id);
    expect((await member.client.rpc('join_meeting_by_code', { p_code: code })).error?.code).toBe('P0002');
    expect((await newClient('anon').rpc('join_meeting_by_code', { p_code: code })).error?.code).toBe('42501');
  });
});

describe('the token function', () => {
  it('refuses the signed-out and requests that are not one of its actions', async () => {
    expect(await refusedToken(newClient('anon'), { meeting_id: meeting, action: 'join' })).toEqual({
      status: 401,
      body: { error: 'Inicia sesión para usar las reuniones.', code: 'denied' },
    });
    expect(await refusedToken(member.client, { meeting_id: meeting, action: 'grant' })).toEqual({
      status: 400,
      body: { error: 'Acción no válida: se espera join, end, remove o mute.', code: 'denied' },
    });
  });

  it.each([
    ['end', {}],
    ['remove', { identity: 'guest-1' }],
    ['mute', { identity: 'u', track_sid: 'TR_1', muted: true }],
  ])('refuses the host action %s to a participant who does not administer the meeting', async (action, extra) => {
    expect(await refusedToken(member.client, { meeting_id: meeting, action, ...extra })).toEqual({
      status: 403,
      body: { error: 'No administras esta reunión.', code: 'denied' },
    });
  });

  it('refuses joining a meeting of another company, or one that is over', async () => {
    expect(await refusedToken(outsider.client, { meeting_id: meeting, action: 'join' })).toEqual({
      status: 404,
      body: { error: 'La reunión no existe o no tienes acceso.', code: 'denied' },
    });
    expect((await refusedToken(member.client, { meeting_id: randomUUID(), action: 'join' })).status).toBe(404);
    const over = await host.client.rpc('create_meeting', { p_org: org, p_title: 'Terminada', p_kind: 'instant' });
    await service.from('meetings').update({ status: 'ended', ended_at: new Date().toISOString() }).eq('id', over.data);
    expect(await refusedToken(member.client, { meeting_id: over.data, action: 'join' })).toEqual({
      status: 409,
      body: { error: 'La reunión ya terminó.', code: 'denied' },
    });
  });

  it("refuses joining with the code quota once the month's video minutes are used up", async () => {
    // The platform's settings are shared by every test file: this company spends its own minutes.
    const settings = await service.from('video_settings').select('monthly_minutes_budget').single();
    const budget = settings.data!.monthly_minutes_budget as number;
    const spentOrg = await companyOf(host);
    await join(member, spentOrg);
    const spent = await host.client.rpc('create_meeting', { p_org: spentOrg, p_title: 'Gastada', p_kind: 'instant' });
    expect(spent.error).toBeNull();
    const now = Date.now();
    // The host is in the meeting from its start; their stay takes up the whole month's budget.
    const used = await service.from('meeting_participants').upsert({
      meeting_id: spent.data,
      user_id: host.id,
      role: 'host',
      joined_at: new Date(now - 60_000).toISOString(),
      left_at: new Date(now + budget * 60_000).toISOString(),
    });
    expect(used.error).toBeNull();
    expect(await refusedToken(member.client, { meeting_id: spent.data, action: 'join' })).toEqual({
      status: 402,
      body: { error: 'La empresa agotó los minutos de video de este mes.', code: 'quota' },
    });
  });
});

// The claims of an HS256 token signed with the secret; throws when the signature does not match.
function verified(token: string, secret: string): Record<string, unknown> {
  const [head = '', body = '', sig = ''] = token.split('.');
  if (createHmac('sha256', secret).update(`${head}.${body}`).digest('base64url') !== sig)
    throw new Error('bad signature');
  return JSON.parse(Buffer.from(body, 'base64url').toString()) as Record<string, unknown>;
}

describe('the token function with a media server', () => {
  const keysFile = process.env.KAVIX_MEDIA_KEYS_FILE;
  const secret = randomBytes(32).toString('hex');
  const apiKey = `API${randomBytes(8).toString('hex')}`;
  const calls: { path: string; token: string; body: Record<string, unknown> }[] = [];
  let api: Server;
  let url: string;

  beforeAll(async () => {
    if (!keysFile)
      throw new Error('KAVIX_MEDIA_KEYS_FILE is not set: start the backend with --media-keys-file (scripts/test does)');
    api = createServer((req, res) => {
      let text = '';
      req.on('data', (c: Buffer) => {
        text += c.toString();
      });
      req.on('end', () => {
        calls.push({
          path: req.url ?? '',
          token: (req.headers.authorization ?? '').replace(/^Bearer /, ''),
          body: JSON.parse(text || '{}'),
        });
        res.writeHead(200, { 'content-type': 'application/json' }).end('{}');
      });
    });
    await new Promise<void>((resolve) => api.listen(0, '127.0.0.1', resolve));
    url = `ws://127.0.0.1:${(api.address() as AddressInfo).port}`;
    writeFileSync(keysFile, JSON.stringify({ url, api_key: apiKey, api_secret: secret }), { mode: 0o600 });
  });
  afterAll(async () => {
    if (keysFile) rmSync(keysFile, { force: true });
    await new Promise((resolve) => api?.close(resolve));
  });

  it("grants a member a token of the meeting's room, and the host one marked as host", async () => {
    const room = (await host.client.rpc('create_meeting', { p_org: org, p_title: 'Sala', p_kind: 'instant' }))
      .data as string;
    const asMember = await member.client.functions.invoke('livekit-token', {
      body: { meeting_id: room, action: 'join' },
    });
    expect(asMember.error).toBeNull();
    expect(asMember.data).toMatchObject({ url, title: 'Sala', is_host: false });
    const claims = verified(asMember.data.token, secret);
    expect(claims).toMatchObject({
      iss: apiKey,
      sub: member.id,
      metadata: '{}',
      video: { room, roomJoin: true, canPublish: true, canSubscribe: true, canPublishData: true },
    });
    expect(claims.exp as number).toBeGreaterThan(Date.now() / 1000);
    const asHost = await host.client.functions.invoke('livekit-token', { body: { meeting_id: room, action: 'join' } });
    expect(asHost.data.is_host).toBe(true);
    expect(verified(asHost.data.token, secret).metadata).toBe('{"host":true}');
    const live = await member.client.from('meetings').select('status').eq('id', room).single();
    expect(live.data!.status).toBe('live');
    const joined = await member.client.from('meeting_participants').select('user_id,joined_at').eq('meeting_id', room);
    expect(joined.data!.map((p) => p.user_id).sort()).toEqual([host.id, member.id].sort());
  });

  it("carries out the host's actions through the room API with a roomAdmin token, and ends the meeting", async () => {
    const room = (await host.client.rpc('create_meeting', { p_org: org, p_title: 'Fin', p_kind: 'instant' }))
      .data as string;
    calls.length = 0;
    for (const body of [
      { action: 'mute', identity: member.id, track_sid: 'TR_1', muted: true },
      { action: 'remove', identity: 'guest-1' },
      { action: 'end' },
    ]) {
      const { error } = await host.client.functions.invoke('livekit-token', { body: { meeting_id: room, ...body } });
      expect(error).toBeNull();
    }
    expect(calls.map((c) => [c.path, c.body])).toEqual([
      ['/twirp/livekit.RoomService/MutePublishedTrack', { room, identity: member.id, track_sid: 'TR_1', muted: true }],
      ['/twirp/livekit.RoomService/RemoveParticipant', { room, identity: 'guest-1' }],
      ['/twirp/livekit.RoomService/DeleteRoom', { room }],
    ]);
    for (const c of calls)
      expect(verified(c.token, secret)).toMatchObject({ iss: apiKey, video: { room, roomAdmin: true } });
    const ended = await host.client.from('meetings').select('status,ended_at').eq('id', room).single();
    expect(ended.data!.status).toBe('ended');
    expect(ended.data!.ended_at).not.toBeNull();
    expect((await refusedToken(member.client, { meeting_id: room, action: 'join' })).status).toBe(409);
  });

  describe('for a guest from outside the company', () => {
    const anon = newClient('anon');
    const guestToken = (body: Record<string, unknown>) => anon.functions.invoke('livekit-token', { body });

    // A meeting with a guest link; `approval` false admits every guest at once.
    async function guestLink(approval = true): Promise<{ room: string; token: string; link: string }> {
      const room = (await host.client.rpc('create_meeting', { p_org: org, p_title: 'Con externos', p_kind: 'instant' }))
        .data as string;
      const link = await host.client.rpc('create_guest_link', { p_meeting: room, p_require_approval: approval });
      if (link.error) throw link.error;
      return { room, token: link.data.token as string, link: link.data.id as string };
    }
    async function entry(token: string, name = 'Invitada Externa') {
      const asked = await anon.rpc('guest_request_entry', { p_token: token, p_display_name: name });
      if (asked.error) throw asked.error;
      return asked.data as { guest_id: string; secret: string };
    }

    it('grants an admitted guest a token as guest-<id> with its name, marked as guest, never as host', async () => {
      const { room, token } = await guestLink();
      const me = await entry(token, 'Lucía Pérez');
      const body = { meeting_id: room, action: 'join', guest_id: me.guest_id, guest_secret: me.secret };
      expect(await refusedToken(anon, body)).toEqual({
        status: 403,
        body: { error: 'Todavía no te han admitido en la reunión.', code: 'denied' },
      });
      await host.client.rpc('decide_guest', { p_guest: me.guest_id, p_action: 'admit' });
      const granted = await guestToken(body);
      expect(granted.error).toBeNull();
      expect(granted.data).toMatchObject({ url, title: 'Con externos', is_host: false });
      expect(verified(granted.data.token, secret)).toMatchObject({
        iss: apiKey,
        sub: `guest-${me.guest_id}`,
        name: 'Lucía Pérez',
        metadata: '{"guest":true}',
        video: { room, roomJoin: true, canPublish: true, canSubscribe: true, canPublishData: true },
      });
      const seen = await service.from('meeting_guests').select('joined_at,last_seen_at').eq('id', me.guest_id).single();
      expect(seen.data!.joined_at).not.toBeNull();
      expect(seen.data!.last_seen_at).not.toBeNull();
    });

    it.each([
      [
        'a wrong secret',
        async () => ({}),
        (g: { secret: string }) => ({ guest_secret: `${g.secret}x` }),
        404,
        'Esta solicitud para entrar no existe.',
      ],
      [
        'another meeting',
        async () => ({}),
        () => ({ meeting_id: randomUUID() }),
        404,
        'Esta solicitud para entrar no existe.',
      ],
      [
        'a revoked link',
        (l: string) => host.client.rpc('revoke_guest_link', { p_link: l }),
        () => ({}),
        403,
        'Este enlace ya no funciona: lo desactivó quien organiza la reunión. Pide uno nuevo.',
      ],
      [
        'an expired link',
        (l: string) =>
          service
            .from('meeting_guest_links')
            .update({ expires_at: new Date(Date.now() - 1_000).toISOString() })
            .eq('id', l),
        () => ({}),
        403,
        'Este enlace caducó. Pide uno nuevo a quien organiza la reunión.',
      ],
    ])('refuses an admitted guest with %s', async (_what, setup, change, status, error) => {
      const { room, token, link } = await guestLink(false);
      const me = await entry(token);
      await setup(link);
      const body = { meeting_id: room, action: 'join', guest_id: me.guest_id, guest_secret: me.secret, ...change(me) };
      expect(await refusedToken(anon, body)).toEqual({ status, body: { error, code: 'denied' } });
    });

    it('refuses an expelled guest, a guest of a meeting that ended, and any action but joining', async () => {
      const { room, token } = await guestLink(false);
      const [out, stays] = [await entry(token), await entry(token)];
      await host.client.rpc('decide_guest', { p_guest: out.guest_id, p_action: 'remove' });
      const as = (g: { guest_id: string; secret: string }) => ({
        meeting_id: room,
        action: 'join',
        guest_id: g.guest_id,
        guest_secret: g.secret,
      });
      expect(await refusedToken(anon, as(out))).toEqual({
        status: 403,
        body: { error: 'Te sacaron de la reunión; no puedes volver a entrar con esta invitación.', code: 'denied' },
      });
      // Only joining is open to a guest; a host action still needs a session.
      expect(await refusedToken(anon, { ...as(stays), action: 'end' })).toEqual({
        status: 401,
        body: { error: 'Inicia sesión para usar las reuniones.', code: 'denied' },
      });
      expect(await refusedToken(member.client, { ...as(stays), action: 'end' })).toEqual({
        status: 400,
        body: { error: 'Un invitado solo puede unirse a la reunión.', code: 'denied' },
      });
      await host.client.rpc('meeting_mark_ended', { p_meeting: room });
      expect(await refusedToken(anon, as(stays))).toEqual({
        status: 403,
        body: {
          error: 'Este enlace ya no funciona: lo desactivó quien organiza la reunión. Pide uno nuevo.',
          code: 'denied',
        },
      });
    });

    it('refuses asking to enter, and admitting into, a meeting that is full', async () => {
      const open = await guestLink(false);
      const waiting = await guestLink(true);
      const queued = await entry(waiting.token, 'En espera');
      // The platform's limit is shared by every test file: each meeting is filled with its own
      // admitted guests up to two places short of it.
      const settings = await service.from('video_settings').select('max_participants').single();
      const limit = settings.data!.max_participants as number;
      for (const m of [open, waiting]) {
        const seated = await service.from('meeting_guests').insert(
          Array.from({ length: limit - 2 }, (_, i) => ({
            meeting_id: m.room,
            link_id: m.link,
            display_name: `Sentada ${i}`,
            status: 'admitted',
            secret_hash: 'x',
            decided_at: new Date().toISOString(),
          })),
        );
        expect(seated.error).toBeNull();
      }
      await entry(open.token);
      await entry(open.token);
      const full = { code: 'KG004', message: 'La reunión está completa. Inténtalo más tarde.' };
      const asked = await anon.rpc('guest_request_entry', { p_token: open.token, p_display_name: 'Tercera' });
      expect(asked.error).toMatchObject(full);
      // The other meeting has room for its waiting guest until two more are in.
      await entry(waiting.token, 'Otra');
      await host.client.rpc('update_guest_link', { p_link: waiting.link, p_require_approval: false });
      await entry(waiting.token, 'Dentro 1');
      await entry(waiting.token, 'Dentro 2');
      const admit = await host.client.rpc('decide_guest', { p_guest: queued.guest_id, p_action: 'admit' });
      expect(admit.error).toMatchObject(full);
    });
  });
});
