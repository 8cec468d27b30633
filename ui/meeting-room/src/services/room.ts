// The meeting room's backend calls. Each takes the client first.
import { unwrap, type Backend } from '@ui/foundation/src/backend/service';
import type { Meeting, MeetingParticipant } from '@ui/meetings/src';

// The meeting of the route in the current company; null when there is none or it is not visible.
export async function loadMeeting(client: Backend, meetingId: string, orgId: string): Promise<Meeting | null> {
  const data = await unwrap(client.from('meetings').select('*').eq('id', meetingId).eq('org_id', orgId).maybeSingle());
  return (data as Meeting | null) ?? null;
}

export async function loadParticipants(client: Backend, meetingId: string): Promise<MeetingParticipant[]> {
  const data = await unwrap(
    client.from('meeting_participants').select('user_id,role,invited,joined_at,left_at').eq('meeting_id', meetingId),
  );
  return (data as MeetingParticipant[] | null) ?? [];
}

// Tells the backend this media session is still in the meeting; a refusal is thrown.
export async function sendHeartbeat(client: Backend, meetingId: string, sid: string): Promise<void> {
  await unwrap(client.rpc('meeting_heartbeat', { p_meeting: meetingId, p_sid: sid }));
}

// Tells the backend the session ended, without waiting for the answer.
export function sendSessionLeft(client: Backend, meetingId: string, sid: string): void {
  // The backend also ends a session whose heartbeats stop, so a lost notice changes nothing for good.
  void Promise.resolve(client.rpc('meeting_session_left', { p_meeting: meetingId, p_sid: sid })).catch(() => {});
}

// The token function's address on the backend, which the lobby probes.
export function tokenFunctionAddress(client: Backend): string {
  const base = (client as unknown as { functionsUrl?: URL | string }).functionsUrl;
  return `${String(base ?? '').replace(/\/$/, '')}/livekit-token`;
}

// One probe of the token function: the time in milliseconds until any answer, or null when none came.
export async function probeTokenFunction(
  client: Backend,
  now: () => number = () => performance.now(),
  request: typeof fetch = (...a) => fetch(...a),
): Promise<number | null> {
  const started = now();
  try {
    await request(tokenFunctionAddress(client), { method: 'OPTIONS', cache: 'no-store' });
    return now() - started;
  } catch {
    return null;
  }
}
