// Meetings: the procedures other screens call and the refusals of the token function `livekit-token`
// that come before any media server is asked, each checked by its status and code.
import { beforeAll, describe, expect, it } from 'vitest';
import { FunctionsHttpError, type SupabaseClient } from '@supabase/supabase-js';
import { randomBytes, randomUUID } from 'node:crypto';
import { newClient, signedInUser, type TestUser } from './support';

const service = newClient('service');
const person = (): Promise<TestUser> => signedInUser('meet', service);

async function companyOf(owner: TestUser): Promise<string> {
  const slug = `meet-${randomBytes(5).toString('hex')}`;
  const { data, error } = await owner.client.rpc('create_organization', {
    p_legal_name: `Empresa ${slug} SpA`, p_trade_name: `Empresa ${slug}`, p_slug: slug, p_tax_id: null,
    p_timezone: 'America/Santiago', p_contact_email: null, p_contact_phone: null, p_country: null,
  });
  if (error) throw error;
  return data as string;
}

async function join(user: TestUser, org: string, key = 'worker'): Promise<void> {
  const role = await service.from('roles').select('id').eq('org_id', org).eq('key', key).single();
  const { error } = await service.from('memberships').insert({ user_id: user.id, org_id: org, role_id: role.data!.id, status: 'active' });
  if (error) throw error;
}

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
    const row = await member.client.from('meetings').select('title,status,host_id,invite_code').eq('id', meeting).single();
    expect(row.data).toMatchObject({ title: 'Llamada: general', status: 'scheduled', host_id: host.id });
    expect(row.data!.invite_code).toMatch(/^[0-9a-f]{20}$/);
    const parts = await member.client.from('meeting_participants').select('user_id,role').eq('meeting_id', meeting);
    expect(parts.data).toEqual([{ user_id: host.id, role: 'host' }]);
    expect((await outsider.client.from('meetings').select('id').eq('id', meeting)).data).toEqual([]);
    expect((await member.client.rpc('join_meeting_by_code', { p_code: row.data!.invite_code.toUpperCase() })).data).toBe(meeting);
    expect((await outsider.client.rpc('join_meeting_by_code', { p_code: row.data!.invite_code })).error?.code).toBe('P0002');
  });

  it.each([
    ['creating without meetings.create', () => guest.client.rpc('create_meeting', { p_org: org, p_title: 'x', p_kind: 'instant' }), '42501'],
    ['creating in another company', () => outsider.client.rpc('create_meeting', { p_org: org, p_title: 'x', p_kind: 'instant' }), '42501'],
    ['inviting by a non-administrator', () => member.client.rpc('invite_to_meeting', { p_meeting: meeting, p_users: [guest.id] }), '42501'],
    ['inviting someone of another company', () => host.client.rpc('invite_to_meeting', { p_meeting: meeting, p_users: [outsider.id] }), '22023'],
    ['the administration check of a participant', () => member.client.rpc('meeting_admin_room', { p_meeting: meeting }), '42501'],
    ['writing a meeting directly', () => host.client.from('meetings').update({ status: 'ended' }).eq('id', meeting), '42501'],
  ])('refuse %s', async (_what, call, code) => {
    expect((await call()).error?.code).toBe(code);
  });

  it('invite members, who are notified once', async () => {
    expect((await host.client.rpc('invite_to_meeting', { p_meeting: meeting, p_users: [member.id, member.id] })).error).toBeNull();
    expect((await host.client.rpc('invite_to_meeting', { p_meeting: meeting, p_users: [member.id] })).error).toBeNull();
    const got = await member.client.from('notifications').select('kind,link').eq('kind', 'meeting_invite');
    expect(got.data).toEqual([{ kind: 'meeting_invite', link: { meeting_id: meeting } }]);
    expect((await host.client.rpc('meeting_admin_room', { p_meeting: meeting })).error).toBeNull();
  });
});

describe('the token function', () => {
  it('refuses the signed-out and requests that are not one of its actions', async () => {
    expect(await refusedToken(newClient('anon'), { meeting_id: meeting, action: 'join' }))
      .toEqual({ status: 401, body: { error: 'Inicia sesión para usar las reuniones.', code: 'denied' } });
    expect(await refusedToken(member.client, { meeting_id: meeting, action: 'grant' }))
      .toEqual({ status: 400, body: { error: 'Acción no válida: se espera join, end, remove o mute.', code: 'denied' } });
  });

  it.each([
    ['end', {}], ['remove', { identity: 'guest-1' }], ['mute', { identity: 'u', track_sid: 'TR_1', muted: true }],
  ])('refuses the host action %s to a participant who does not administer the meeting', async (action, extra) => {
    expect(await refusedToken(member.client, { meeting_id: meeting, action, ...extra }))
      .toEqual({ status: 403, body: { error: 'No administras esta reunión.', code: 'denied' } });
  });

  it('refuses joining a meeting of another company, or one that is over', async () => {
    expect(await refusedToken(outsider.client, { meeting_id: meeting, action: 'join' }))
      .toEqual({ status: 404, body: { error: 'La reunión no existe o no tienes acceso.', code: 'denied' } });
    expect((await refusedToken(member.client, { meeting_id: randomUUID(), action: 'join' })).status).toBe(404);
    const over = await host.client.rpc('create_meeting', { p_org: org, p_title: 'Terminada', p_kind: 'instant' });
    await service.from('meetings').update({ status: 'ended', ended_at: new Date().toISOString() }).eq('id', over.data);
    expect(await refusedToken(member.client, { meeting_id: over.data, action: 'join' }))
      .toEqual({ status: 409, body: { error: 'La reunión ya terminó.', code: 'denied' } });
  });

  it('refuses joining with the code quota once the month\'s video minutes are used up', async () => {
    const settings = await service.from('video_settings').select('monthly_minutes_budget').single();
    expect(settings.data!.monthly_minutes_budget).toBe(5000);
    await service.from('video_settings').update({ monthly_minutes_budget: 0 }).eq('id', true);
    try {
      expect(await refusedToken(member.client, { meeting_id: meeting, action: 'join' }))
        .toEqual({ status: 402, body: { error: 'La empresa agotó los minutos de video de este mes.', code: 'quota' } });
    } finally {
      await service.from('video_settings').update({ monthly_minutes_budget: 5000 }).eq('id', true);
    }
  });
});
