// The meeting room's session procedures: the heartbeat marks the caller in the meeting, the session
// end marks them gone once no session of theirs is live, a silent session is closed by the next
// beat; and every refusal, by its code.
import { beforeAll, describe, expect, it } from 'vitest';
import { randomUUID } from 'node:crypto';
import { addMembership, newClient, newCompany, signedInUser, type TestUser } from './support';

const service = newClient('service');
const person = (): Promise<TestUser> => signedInUser('sess', service);

let host: TestUser, member: TestUser, bystander: TestUser, outsider: TestUser;
let org: string;
// A meeting whose host has a live session, for the refusals.
let shared: string;

async function meetingOf(title = 'Sesiones'): Promise<string> {
  const made = await host.client.rpc('create_meeting', { p_org: org, p_title: title, p_kind: 'instant' });
  if (made.error) throw made.error;
  const invited = await host.client.rpc('invite_to_meeting', { p_meeting: made.data, p_users: [member.id] });
  if (invited.error) throw invited.error;
  return made.data as string;
}

const participant = async (meeting: string, user: TestUser) =>
  (
    await service
      .from('meeting_participants')
      .select('joined_at,left_at')
      .eq('meeting_id', meeting)
      .eq('user_id', user.id)
      .single()
  ).data as { joined_at: string | null; left_at: string | null };

const beat = (user: TestUser, meeting: string, sid: string) =>
  user.client.rpc('meeting_heartbeat', { p_meeting: meeting, p_sid: sid });
const left = (user: TestUser, meeting: string, sid: string) =>
  user.client.rpc('meeting_session_left', { p_meeting: meeting, p_sid: sid });

beforeAll(async () => {
  [host, member, bystander, outsider] = await Promise.all([person(), person(), person(), person()]);
  org = await newCompany(host, 'sess');
  await newCompany(outsider, 'sess');
  await Promise.all([addMembership(service, member, org), addMembership(service, bystander, org)]);
  shared = await meetingOf('Compartida');
  const own = await beat(host, shared, 'PA_del_anfitrion');
  if (own.error) throw own.error;
});

describe('meeting sessions', () => {
  it('a beat marks the caller in the meeting; the end of their last session marks them gone', async () => {
    const meeting = await meetingOf();
    expect(await participant(meeting, member)).toEqual({ joined_at: null, left_at: null });
    expect((await beat(member, meeting, 'PA_uno')).error).toBeNull();
    const joined = await participant(meeting, member);
    expect(joined.joined_at).not.toBeNull();
    expect(joined.left_at).toBeNull();
    // A second device's session keeps the user in after the first one ends.
    expect((await beat(member, meeting, 'PA_dos')).error).toBeNull();
    expect((await left(member, meeting, 'PA_uno')).error).toBeNull();
    expect((await participant(meeting, member)).left_at).toBeNull();
    expect((await left(member, meeting, 'PA_dos')).error).toBeNull();
    expect((await participant(meeting, member)).left_at).not.toBeNull();
    // A later beat brings them back.
    expect((await beat(member, meeting, 'PA_tres')).error).toBeNull();
    expect((await participant(meeting, member)).left_at).toBeNull();
  });

  it('a session silent for more than 150 s is closed by the next beat in the meeting', async () => {
    const meeting = await meetingOf();
    expect((await beat(member, meeting, 'PA_callado')).error).toBeNull();
    const aged = await service
      .from('meeting_sessions')
      .update({ last_seen_at: new Date(Date.now() - 200_000).toISOString() })
      .eq('meeting_id', meeting)
      .eq('sid', 'PA_callado');
    expect(aged.error).toBeNull();
    expect((await beat(host, meeting, 'PA_anfitrion')).error).toBeNull();
    expect((await participant(meeting, member)).left_at).not.toBeNull();
    expect((await participant(meeting, host)).left_at).toBeNull();
  });

  it('the end of a session never recorded changes nothing; a user reads only their own sessions', async () => {
    const meeting = await meetingOf();
    expect((await beat(member, meeting, 'PA_propia')).error).toBeNull();
    expect((await left(member, meeting, 'PA_desconocida')).error).toBeNull();
    expect((await participant(meeting, member)).left_at).toBeNull();
    const own = await member.client.from('meeting_sessions').select('sid').eq('meeting_id', meeting);
    expect(own.data).toEqual([{ sid: 'PA_propia' }]);
    const others = await host.client.from('meeting_sessions').select('sid').eq('meeting_id', meeting);
    expect(others.data).toEqual([]);
  });

  it('sessions are written only through the procedures', async () => {
    const meeting = await meetingOf();
    const insert = await member.client
      .from('meeting_sessions')
      .insert({ meeting_id: meeting, sid: 'PA_directa', user_id: member.id });
    expect(insert.error?.code).toBe('42501');
  });

  it.each([
    ['a beat of someone who is not a participant', () => beat(bystander, shared, 'PA_x'), '42501'],
    ['a session end of someone who is not a participant', () => left(bystander, shared, 'PA_x'), '42501'],
    ['a beat for a meeting of another company', () => beat(outsider, shared, 'PA_x'), 'P0002'],
    ['a beat for a meeting that does not exist', () => beat(member, randomUUID(), 'PA_x'), 'P0002'],
    ['a beat without a session id', () => beat(member, shared, ''), '22023'],
    ['a beat with an overlong session id', () => beat(member, shared, 'P'.repeat(201)), '22023'],
    ["a beat with another user's session id", () => beat(member, shared, 'PA_del_anfitrion'), '42501'],
    ["the end of another user's session", () => left(member, shared, 'PA_del_anfitrion'), '42501'],
    [
      'a beat without signing in',
      () => newClient('anon').rpc('meeting_heartbeat', { p_meeting: shared, p_sid: 'PA_x' }),
      '42501',
    ],
    [
      'calling the stale-session sweep directly',
      () => member.client.rpc('meeting_close_stale_sessions', { p_meeting: shared }),
      '42501',
    ],
    [
      'calling the shared check directly',
      () => member.client.rpc('meeting_session_check', { p_meeting: shared, p_sid: 'PA_x' }),
      '42501',
    ],
  ])('refuses %s', async (_, call, code) => {
    const { error } = await call();
    expect(error?.code).toBe(code);
  });

  it('refuses a beat once the meeting is over, but still accepts the session end', async () => {
    const meeting = await meetingOf();
    expect((await beat(member, meeting, 'PA_final')).error).toBeNull();
    await service.from('meetings').update({ status: 'ended', ended_at: new Date().toISOString() }).eq('id', meeting);
    const refused = await beat(member, meeting, 'PA_final');
    expect(refused.error?.code).toBe('55000');
    expect(refused.error?.message).toBe('La reunión ya terminó.');
    expect((await left(member, meeting, 'PA_final')).error).toBeNull();
    expect((await participant(meeting, member)).left_at).not.toBeNull();
  });
});
