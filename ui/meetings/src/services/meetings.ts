// Backend calls about meetings: the token function's actions, the instant meeting and the app link.
// Each takes the client first.
import { unwrap, type Backend } from '@ui/foundation/src/backend/service';
import type { MeetingGrant, MeetingTokenRequest } from '../types';

export type { MeetingParticipant } from '../types';

export const DEFAULT_ACCESS_MESSAGE = 'No se pudo acceder a la reunión';
export const NETWORK_MESSAGE = 'Sin conexión con el servicio de video. Revisa tu red e inténtalo de nuevo.';
export const INSTANT_MEETING_TITLE = 'Reunión instantánea';
const APP_LINK_PREFIX = 'kavix://reunion?codigo=';

export type MeetingAccessCode = 'quota' | 'denied' | 'network';

export class MeetingAccessError extends Error {
  readonly code: MeetingAccessCode;
  constructor(message: string, code: MeetingAccessCode) {
    super(message);
    this.name = 'MeetingAccessError';
    this.code = code;
  }
}

// The body of an error answer as JSON; an unreadable body counts as an empty object.
async function errorBody(context: unknown): Promise<Record<string, unknown>> {
  try {
    const body: unknown = await (context as Response).json();
    return body && typeof body === 'object' ? (body as Record<string, unknown>) : {};
  } catch {
    return {};
  }
}

// An error status from the function is `quota` or `denied` by the body's code; anything else
// (no answer, a failed relay) is `network`.
export async function requestMeetingToken<T = unknown>(client: Backend, request: MeetingTokenRequest): Promise<T> {
  let answer: { data: unknown; error: unknown };
  try {
    answer = await client.functions.invoke('livekit-token', { body: request });
  } catch {
    throw new MeetingAccessError(NETWORK_MESSAGE, 'network');
  }
  const { data, error } = answer;
  if (!error) return data as T;
  const failure = error as { name?: string; context?: unknown };
  if (failure.name !== 'FunctionsHttpError') throw new MeetingAccessError(NETWORK_MESSAGE, 'network');
  const body = await errorBody(failure.context);
  const message = typeof body.error === 'string' && body.error !== '' ? body.error : DEFAULT_ACCESS_MESSAGE;
  throw new MeetingAccessError(message, body.code === 'quota' ? 'quota' : 'denied');
}

export function joinMeeting(client: Backend, meetingId: string): Promise<MeetingGrant> {
  return requestMeetingToken<MeetingGrant>(client, { meeting_id: meetingId, action: 'join' });
}

export async function endMeeting(client: Backend, meetingId: string): Promise<void> {
  await requestMeetingToken(client, { meeting_id: meetingId, action: 'end' });
}

export async function removeParticipant(client: Backend, meetingId: string, identity: string): Promise<void> {
  await requestMeetingToken(client, { meeting_id: meetingId, action: 'remove', identity });
}

export async function muteParticipant(
  client: Backend,
  meetingId: string,
  identity: string,
  trackSid: string,
): Promise<void> {
  await requestMeetingToken(client, {
    meeting_id: meetingId,
    action: 'mute',
    identity,
    track_sid: trackSid,
    muted: true,
  });
}

// The new meeting's id; the backend's refusal is thrown unchanged.
export async function createInstantMeeting(
  client: Backend,
  orgId: string,
  title: string = INSTANT_MEETING_TITLE,
): Promise<string> {
  const data = await unwrap(client.rpc('create_meeting', { p_org: orgId, p_title: title, p_kind: 'instant' }));
  return data as string;
}

export function meetingAppLink(inviteCode: string): string {
  return APP_LINK_PREFIX + inviteCode;
}
