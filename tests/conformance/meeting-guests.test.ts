// Guests of a meeting: the administrators' link and waiting-room procedures, who may read links
// (their token is a secret) and guests, the procedures the guest web page calls without an account,
// and the `guests:<meeting id>` topic. Every refusal is checked by its code.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { SupabaseClient } from '@supabase/supabase-js';
import { randomUUID } from 'node:crypto';
import { addMembership, newClient, newCompany, signedInUser, type TestUser } from './support';
import { closeAll, refused, subscribed, waitFor } from './realtime-support';

const service = newClient('service');
const anon = newClient('anon');
const person = (): Promise<TestUser> => signedInUser('guests', service);

let host: TestUser, cohost: TestUser, member: TestUser, outsider: TestUser;
let org: string;

beforeAll(async () => {
  [host, cohost, member, outsider] = await Promise.all([person(), person(), person(), person()]);
  org = await newCompany(host, 'guests');
  await newCompany(outsider, 'guests');
  await Promise.all([addMembership(service, cohost, org), addMembership(service, member, org)]);
});
afterAll(() => closeAll(host.client, member.client, outsider.client, anon));

// A new instant meeting of the company, with `cohost` as co-host.
async function newMeeting(title = 'Con invitados'): Promise<string> {
  const made = await host.client.rpc('create_meeting', { p_org: org, p_title: title, p_kind: 'instant' });
  if (made.error) throw made.error;
  const added = await service
    .from('meeting_participants')
    .insert({ meeting_id: made.data, user_id: cohost.id, role: 'cohost' });
  if (added.error) throw added.error;
  return made.data as string;
}

interface Link {
  id: string;
  token: string;
  expires_at: string;
  revoked_at: string | null;
  require_approval: boolean;
  require_email: boolean;
  locked: boolean;
}

async function newLink(meeting: string, args: Record<string, unknown> = {}): Promise<Link> {
  const { data, error } = await host.client.rpc('create_guest_link', {
    p_meeting: meeting,
    p_require_approval: true,
    p_require_email: false,
    p_expires_at: null,
    ...args,
  });
  if (error) throw error;
  return data as Link;
}

interface Entry {
  guest_id: string;
  secret: string;
  status: string;
  meeting_id: string;
  meeting_title: string;
}

async function ask(token: string, name = 'Invitada', email: string | null = null): Promise<Entry> {
  const { data, error } = await anon.rpc('guest_request_entry', {
    p_token: token,
    p_display_name: name,
    p_email: email,
  });
  if (error) throw error;
  return data as Entry;
}

const guestRow = async (id: string) =>
  (await service.from('meeting_guests').select('status,joined_at,last_seen_at').eq('id', id).single()).data!;

describe('guest links', () => {
  it('are made by an administrator with a URL-safe token, the default expiry at the planned end plus 12 h', async () => {
    const meeting = await newMeeting();
    const end = new Date(Date.now() + 2 * 3_600_000);
    await service.from('meetings').update({ scheduled_end: end.toISOString() }).eq('id', meeting);
    const link = await newLink(meeting);
    expect(link.token).toMatch(/^[A-Za-z0-9_-]{43}$/);
    expect(new Date(link.expires_at).getTime()).toBe(end.getTime() + 12 * 3_600_000);
    expect(link).toMatchObject({ revoked_at: null, require_approval: true, require_email: false, locked: false });

    // Without a planned end (or past it) the 12 h count from now; an explicit expiry is kept.
    const instant = await newMeeting();
    const before = Date.now();
    const fromNow = new Date((await newLink(instant)).expires_at).getTime();
    expect(fromNow).toBeGreaterThanOrEqual(before + 12 * 3_600_000 - 1_000);
    expect(fromNow).toBeLessThanOrEqual(Date.now() + 12 * 3_600_000 + 1_000);
    const week = new Date(Date.now() + 168 * 3_600_000).toISOString();
    expect(new Date((await newLink(instant, { p_expires_at: week })).expires_at).toISOString()).toBe(week);
  });

  it('replace the previous link: it is revoked and its waiting guests must ask again', async () => {
    const meeting = await newMeeting();
    const first = await newLink(meeting);
    const waiting = await ask(first.token, 'Espera');
    const admitted = await ask(first.token, 'Dentro');
    expect((await host.client.rpc('decide_guest', { p_guest: admitted.guest_id, p_action: 'admit' })).error).toBeNull();
    const second = await newLink(meeting, { p_require_email: true });
    expect(second.token).not.toBe(first.token);
    const active = await host.client
      .from('meeting_guest_links')
      .select('id,require_email')
      .eq('meeting_id', meeting)
      .is('revoked_at', null);
    expect(active.data).toEqual([{ id: second.id, require_email: true }]);
    expect((await guestRow(waiting.guest_id)).status).toBe('expired');
    expect((await guestRow(admitted.guest_id)).status).toBe('admitted');
    expect((await anon.rpc('guest_link_info', { p_token: first.token })).error?.code).toBe('KG001');
  });

  it('change exactly one rule at a time, and are revoked by an administrator', async () => {
    const meeting = await newMeeting();
    const link = await newLink(meeting);
    for (const rule of [{ p_locked: true }, { p_require_email: true }, { p_require_approval: false }]) {
      expect((await cohost.client.rpc('update_guest_link', { p_link: link.id, ...rule })).error).toBeNull();
    }
    const row = await host.client.from('meeting_guest_links').select('*').eq('id', link.id).single();
    expect(row.data).toMatchObject({ locked: true, require_email: true, require_approval: false });
    expect((await cohost.client.rpc('revoke_guest_link', { p_link: link.id })).error).toBeNull();
    const revoked = await host.client.from('meeting_guest_links').select('revoked_at').eq('id', link.id).single();
    expect(revoked.data!.revoked_at).not.toBeNull();
  });

  it('are disabled when the meeting ends or is cancelled, sending waiting guests back', async () => {
    for (const finish of [
      (m: string) => host.client.rpc('cancel_meeting', { p_meeting: m }),
      (m: string) => host.client.rpc('meeting_mark_ended', { p_meeting: m }),
    ]) {
      const meeting = await newMeeting();
      const link = await newLink(meeting);
      const waiting = await ask(link.token);
      expect((await finish(meeting)).error).toBeNull();
      const row = await host.client.from('meeting_guest_links').select('revoked_at').eq('id', link.id).single();
      expect(row.data!.revoked_at).not.toBeNull();
      expect((await guestRow(waiting.guest_id)).status).toBe('expired');
      expect((await host.client.rpc('create_guest_link', { p_meeting: meeting })).error?.code).toBe('55000');
    }
  });

  it('and guests are read only by the meeting administrators; the guest secret by nobody', async () => {
    const meeting = await newMeeting();
    const link = await newLink(meeting);
    const entry = await ask(link.token, 'Carla', 'carla@example.org');
    for (const admin of [host, cohost]) {
      expect((await admin.client.from('meeting_guest_links').select('token').eq('meeting_id', meeting)).data).toEqual([
        { token: link.token },
      ]);
      const guests = await admin.client
        .from('meeting_guests')
        .select('id,display_name,email,status')
        .eq('meeting_id', meeting);
      expect(guests.data).toEqual([
        { id: entry.guest_id, display_name: 'Carla', email: 'carla@example.org', status: 'waiting' },
      ]);
    }
    for (const reader of [member, outsider]) {
      const links = await reader.client.from('meeting_guest_links').select('*').eq('meeting_id', meeting);
      expect(links).toMatchObject({ error: null, data: [] });
      const guests = await reader.client.from('meeting_guests').select('id').eq('meeting_id', meeting);
      expect(guests).toMatchObject({ error: null, data: [] });
    }
    expect((await anon.from('meeting_guest_links').select('token').eq('meeting_id', meeting)).error?.code).toBe(
      '42501',
    );
    expect((await anon.from('meeting_guests').select('id').eq('meeting_id', meeting)).error?.code).toBe('42501');
    expect((await host.client.from('meeting_guests').select('secret_hash').eq('id', entry.guest_id)).error?.code).toBe(
      '42501',
    );
    expect(
      (await host.client.from('meeting_guests').update({ status: 'admitted' }).eq('id', entry.guest_id)).error?.code,
    ).toBe('42501');
  });

  it.each([
    [
      'creating by a member who does not administer it',
      () => member,
      (m: string) => ({ p_meeting: m }),
      'create',
      '42501',
    ],
    ['creating in another company', () => outsider, (m: string) => ({ p_meeting: m }), 'create', '42501'],
    [
      'creating with an expiry in the past',
      () => host,
      (m: string) => ({ p_meeting: m, p_expires_at: new Date(Date.now() - 60_000).toISOString() }),
      'create',
      '22023',
    ],
    [
      'changing by a member',
      () => member,
      (_m: string, l: string) => ({ p_link: l, p_locked: true }),
      'update',
      '42501',
    ],
    [
      'changing two rules at once',
      () => host,
      (_m: string, l: string) => ({ p_link: l, p_locked: true, p_require_email: true }),
      'update',
      '22023',
    ],
    ['changing no rule', () => host, (_m: string, l: string) => ({ p_link: l }), 'update', '22023'],
    ['revoking by a member', () => member, (_m: string, l: string) => ({ p_link: l }), 'revoke', '42501'],
    ['revoking from another company', () => outsider, (_m: string, l: string) => ({ p_link: l }), 'revoke', '42501'],
  ])('refuse %s', async (_what, who, args, call, code) => {
    const meeting = await newMeeting();
    const link = await newLink(meeting);
    const name = { create: 'create_guest_link', update: 'update_guest_link', revoke: 'revoke_guest_link' }[call]!;
    expect((await who().client.rpc(name, args(meeting, link.id))).error?.code).toBe(code);
    // Nothing changed.
    const row = await service.from('meeting_guest_links').select('id,locked,revoked_at').eq('meeting_id', meeting);
    expect(row.data).toEqual([{ id: link.id, locked: false, revoked_at: null }]);
  });

  it('refuse changing a link that was revoked', async () => {
    const link = await newLink(await newMeeting());
    await host.client.rpc('revoke_guest_link', { p_link: link.id });
    expect((await host.client.rpc('update_guest_link', { p_link: link.id, p_locked: true })).error?.code).toBe('55000');
  });

  it('refuse every administrator procedure to a caller without a session', async () => {
    const link = await newLink(await newMeeting());
    for (const [name, args] of [
      ['create_guest_link', { p_meeting: link.id }],
      ['update_guest_link', { p_link: link.id, p_locked: true }],
      ['revoke_guest_link', { p_link: link.id }],
      ['decide_guest', { p_guest: randomUUID(), p_action: 'admit' }],
    ] as const) {
      expect((await anon.rpc(name, args)).error?.code, name).toBe('42501');
    }
  });
});

describe('the waiting room', () => {
  it('admits, rejects and expels, the first of two administrators deciding winning', async () => {
    const meeting = await newMeeting();
    const link = await newLink(meeting);
    const [ana, beto] = [await ask(link.token, 'Ana'), await ask(link.token, 'Beto')];
    const decisions = await Promise.all([
      host.client.rpc('decide_guest', { p_guest: ana.guest_id, p_action: 'admit' }),
      cohost.client.rpc('decide_guest', { p_guest: ana.guest_id, p_action: 'reject' }),
    ]);
    const failed = decisions.filter((d) => d.error);
    expect(failed).toHaveLength(1);
    expect(failed[0]!.error!.code).toBe('KG007');
    const status = (await guestRow(ana.guest_id)).status;
    expect(failed[0]!.error!.message).toBe(
      status === 'admitted' ? 'Ana ya fue admitido.' : 'La solicitud de Ana ya fue rechazada.',
    );

    expect((await host.client.rpc('decide_guest', { p_guest: beto.guest_id, p_action: 'reject' })).error).toBeNull();
    expect((await guestRow(beto.guest_id)).status).toBe('rejected');
    // Only an admitted guest can be expelled; an expelled one cannot be admitted again.
    expect((await host.client.rpc('decide_guest', { p_guest: beto.guest_id, p_action: 'remove' })).error?.code).toBe(
      'KG007',
    );
    const carla = await ask(link.token, 'Carla');
    await host.client.rpc('decide_guest', { p_guest: carla.guest_id, p_action: 'admit' });
    expect((await cohost.client.rpc('decide_guest', { p_guest: carla.guest_id, p_action: 'remove' })).error).toBeNull();
    expect((await guestRow(carla.guest_id)).status).toBe('removed');
    const again = await host.client.rpc('decide_guest', { p_guest: carla.guest_id, p_action: 'admit' });
    expect(again.error).toMatchObject({ code: 'KG007', message: 'Carla ya fue expulsado.' });
  });

  it.each([
    ['a member who does not administer the meeting', () => member.client, 'admit', '42501'],
    ['someone of another company', () => outsider.client, 'admit', '42501'],
    ['an action that is not one', () => host.client, 'promote', '22023'],
  ])('refuses a decision by %s', async (_what, who, action, code) => {
    const link = await newLink(await newMeeting());
    const entry = await ask(link.token);
    expect((await who().rpc('decide_guest', { p_guest: entry.guest_id, p_action: action })).error?.code).toBe(code);
    expect((await guestRow(entry.guest_id)).status).toBe('waiting');
  });

  it('refuses admitting a guest whose link expired', async () => {
    const meeting = await newMeeting();
    const link = await newLink(meeting);
    const entry = await ask(link.token);
    await service
      .from('meeting_guest_links')
      .update({ expires_at: new Date(Date.now() - 1_000).toISOString() })
      .eq('id', link.id);
    expect((await host.client.rpc('decide_guest', { p_guest: entry.guest_id, p_action: 'admit' })).error?.code).toBe(
      'KG002',
    );
  });
});

describe('the guest web page', () => {
  it('resolves a token to the title and rules, and lets a guest follow, beat and leave with its secret', async () => {
    const meeting = await newMeeting('Revisión con clientes');
    const link = await newLink(meeting, { p_require_email: true });
    const info = await anon.rpc('guest_link_info', { p_token: link.token });
    expect(info.data).toEqual({
      meeting_title: 'Revisión con clientes',
      require_approval: true,
      require_email: true,
      expires_at: expect.any(String),
    });
    const entry = await ask(link.token, '  Dora  ', 'Dora@Example.org');
    expect(entry).toMatchObject({ status: 'waiting', meeting_id: meeting, meeting_title: 'Revisión con clientes' });
    expect(entry.secret).toMatch(/^[A-Za-z0-9_-]{43}$/);
    const stored = await service.from('meeting_guests').select('display_name,email').eq('id', entry.guest_id).single();
    expect(stored.data).toEqual({ display_name: 'Dora', email: 'dora@example.org' });

    const status = () => anon.rpc('guest_status', { p_guest: entry.guest_id, p_secret: entry.secret });
    expect((await status()).data).toEqual({ guest_id: entry.guest_id, meeting_id: meeting, status: 'waiting' });
    const beat = () => anon.rpc('guest_heartbeat', { p_guest: entry.guest_id, p_secret: entry.secret });
    expect((await beat()).error).toMatchObject({ code: 'KG008', message: 'Todavía no te han admitido en la reunión.' });

    await host.client.rpc('decide_guest', { p_guest: entry.guest_id, p_action: 'admit' });
    expect((await status()).data.status).toBe('admitted');
    expect((await beat()).error).toBeNull();
    const seen = await guestRow(entry.guest_id);
    expect(seen.joined_at).not.toBeNull();
    expect(seen.last_seen_at).not.toBeNull();
    expect((await anon.rpc('guest_leave', { p_guest: entry.guest_id, p_secret: entry.secret })).error).toBeNull();
    expect((await status()).data.status).toBe('left');
    expect((await beat()).error?.code).toBe('KG008');
  });

  it('never answers for a guest id without its own secret', async () => {
    const link = await newLink(await newMeeting());
    const [mine, other] = [await ask(link.token), await ask(link.token)];
    for (const [guest, secret] of [
      [mine.guest_id, other.secret],
      [mine.guest_id, ''],
      [randomUUID(), mine.secret],
    ]) {
      for (const name of ['guest_status', 'guest_heartbeat', 'guest_leave']) {
        const { error } = await anon.rpc(name, { p_guest: guest, p_secret: secret });
        expect(error, name).toMatchObject({ code: 'P0002', message: 'Esta solicitud para entrar no existe.' });
      }
    }
    expect((await guestRow(mine.guest_id)).status).toBe('waiting');
  });

  it('admits at once through a link without a waiting room', async () => {
    const link = await newLink(await newMeeting(), { p_require_approval: false });
    expect((await ask(link.token, 'Eva')).status).toBe('admitted');
  });

  it('tells a waiting guest when its link closed', async () => {
    const meeting = await newMeeting();
    const link = await newLink(meeting);
    const entry = await ask(link.token);
    await service
      .from('meeting_guest_links')
      .update({ expires_at: new Date(Date.now() - 1_000).toISOString() })
      .eq('id', link.id);
    const { data } = await anon.rpc('guest_status', { p_guest: entry.guest_id, p_secret: entry.secret });
    expect(data.status).toBe('expired');
  });

  type Setup = (link: Link) => PromiseLike<unknown>;
  const expire: Setup = (l) =>
    service
      .from('meeting_guest_links')
      .update({ expires_at: new Date(Date.now() - 1_000).toISOString() })
      .eq('id', l.id);
  const revoke: Setup = (l) => host.client.rpc('revoke_guest_link', { p_link: l.id });
  const lock: Setup = (l) => host.client.rpc('update_guest_link', { p_link: l.id, p_locked: true });
  const none: Setup = async () => undefined;
  it.each([
    ['an unknown token', none, 'no-existe', 'P0002', 'El enlace para invitados no existe.'],
    [
      'a revoked link',
      revoke,
      null,
      'KG001',
      'Este enlace ya no funciona: lo desactivó quien organiza la reunión. Pide uno nuevo.',
    ],
    ['an expired link', expire, null, 'KG002', 'Este enlace caducó. Pide uno nuevo a quien organiza la reunión.'],
    ['a locked link', lock, null, 'KG003', 'La reunión no admite nuevos ingresos en este momento.'],
  ])('refuses resolving and asking through %s', async (_what, setup, token, code, message) => {
    const link = await newLink(await newMeeting());
    await setup(link);
    const t = token ?? link.token;
    expect((await anon.rpc('guest_link_info', { p_token: t })).error).toMatchObject({ code, message });
    const asked = await anon.rpc('guest_request_entry', { p_token: t, p_display_name: 'Fede', p_email: null });
    expect(asked.error).toMatchObject({ code, message });
  });

  it.each([
    ['without a name', '   ', null, false, '22023', 'Escribe tu nombre (hasta 80 caracteres).'],
    ['with a name too long', 'n'.repeat(81), null, false, '22023', 'Escribe tu nombre (hasta 80 caracteres).'],
    [
      'without the e-mail the link asks for',
      'Gabi',
      null,
      true,
      'KG005',
      'Escribe tu correo electrónico para pedir entrar.',
    ],
    ['with an e-mail that is not one', 'Gabi', 'gabi@', false, '22023', 'El correo electrónico no es válido.'],
  ])('refuses asking %s', async (_what, name, email, requireEmail, code, message) => {
    const meeting = await newMeeting();
    const link = await newLink(meeting, { p_require_email: requireEmail });
    const asked = await anon.rpc('guest_request_entry', { p_token: link.token, p_display_name: name, p_email: email });
    expect(asked.error).toMatchObject({ code, message });
    expect((await service.from('meeting_guests').select('id').eq('meeting_id', meeting)).data).toEqual([]);
  });
});

describe('the topic guests:<meeting id>', () => {
  const clients: SupabaseClient[] = [];
  afterAll(() => closeAll(...clients));
  const realtimeAs = async (user: TestUser) => {
    await user.client.realtime.setAuth();
    clients.push(user.client);
    return user.client;
  };

  it("is joined by the meeting's administrators, who see a guest's request live; refused to others", async () => {
    const meeting = await newMeeting();
    const link = await newLink(meeting);
    const topic = `guests:${meeting}:1`;
    const seen: string[] = [];
    const channel = (await realtimeAs(host))
      .channel(topic, { config: { private: true } })
      .on(
        'postgres_changes',
        { event: '*', schema: 'public', table: 'meeting_guests', filter: `meeting_id=eq.${meeting}` },
        (p: { new: { id?: string; display_name?: string } }) => seen.push(`${p.new.id}:${p.new.display_name}`),
      );
    await subscribed(channel);
    const entry = await ask(link.token, 'Hugo');
    await waitFor(() => seen.includes(`${entry.guest_id}:Hugo`), 10_000);

    const refusal = `No autorizado: no tienes permiso para leer el canal ${topic}`;
    for (const who of [member, outsider]) {
      expect(await refused((await realtimeAs(who)).channel(topic, { config: { private: true } }))).toBe(refusal);
    }
    clients.push(anon);
    expect(await refused(anon.channel(topic, { config: { private: true } }))).toBe(refusal);
  });

  it('sends no guest row to a member on an open channel', async () => {
    const meeting = await newMeeting();
    const link = await newLink(meeting);
    const peeked: unknown[] = [];
    const spy = (await realtimeAs(member))
      .channel(`guests-spy:${meeting}`)
      .on(
        'postgres_changes',
        { event: '*', schema: 'public', table: 'meeting_guests', filter: `meeting_id=eq.${meeting}` },
        (p: unknown) => peeked.push(p),
      )
      .on(
        'postgres_changes',
        { event: '*', schema: 'public', table: 'meeting_guest_links', filter: `meeting_id=eq.${meeting}` },
        (p: unknown) => peeked.push(p),
      );
    await subscribed(spy);
    const seen: string[] = [];
    const watch = (await realtimeAs(host))
      .channel(`guests:${meeting}:2`, { config: { private: true } })
      .on(
        'postgres_changes',
        { event: '*', schema: 'public', table: 'meeting_guest_links', filter: `meeting_id=eq.${meeting}` },
        (p: { new: { id?: string } }) => seen.push(p.new.id ?? ''),
      );
    await subscribed(watch);
    await ask(link.token, 'Iván');
    const next = await newLink(meeting);
    await waitFor(() => seen.includes(next.id), 10_000);
    expect(peeked).toEqual([]);
  });
});
