import { describe, expect, test } from 'vitest';
import type { Backend } from '@ui/foundation/src/backend/service';
import {
  DEFAULT_ACCESS_MESSAGE,
  MeetingAccessError,
  NETWORK_MESSAGE,
  createInstantMeeting,
  endMeeting,
  joinMeeting,
  meetingAppLink,
  muteParticipant,
  removeParticipant,
} from './meetings';

// A client whose function calls and procedure calls are recorded and answered by the test.
function fakeClient(answer: () => Promise<{ data: unknown; error: unknown }>) {
  const calls: { name: string; body: unknown }[] = [];
  const client = {
    functions: {
      invoke: (name: string, o: { body: unknown }) => {
        calls.push({ name, body: o.body });
        return answer();
      },
    },
    rpc: (name: string, args: unknown) => {
      calls.push({ name, body: args });
      return answer();
    },
  } as unknown as Backend;
  return { client, calls };
}

const httpError = (body: string) => ({ name: 'FunctionsHttpError', context: new Response(body, { status: 403 }) });

describe('the token function calls', () => {
  test('send each action with its fields and give the join grant back', async () => {
    const grant = { url: 'ws://127.0.0.1:54320', token: 't', title: 'Diaria', is_host: true };
    const { client, calls } = fakeClient(() => Promise.resolve({ data: grant, error: null }));
    expect(await joinMeeting(client, 'm1')).toEqual(grant);
    await endMeeting(client, 'm1');
    await removeParticipant(client, 'm1', 'guest-g1');
    await muteParticipant(client, 'm1', 'u2', 'TR_1');
    expect(calls).toEqual([
      { name: 'livekit-token', body: { meeting_id: 'm1', action: 'join' } },
      { name: 'livekit-token', body: { meeting_id: 'm1', action: 'end' } },
      { name: 'livekit-token', body: { meeting_id: 'm1', action: 'remove', identity: 'guest-g1' } },
      {
        name: 'livekit-token',
        body: { meeting_id: 'm1', action: 'mute', identity: 'u2', track_sid: 'TR_1', muted: true },
      },
    ]);
  });

  test.each([
    [
      'a quota body',
      () => Promise.resolve({ data: null, error: httpError('{"error":"Sin minutos","code":"quota"}') }),
      'Sin minutos',
      'quota',
    ],
    [
      'another code',
      () => Promise.resolve({ data: null, error: httpError('{"error":"No administras","code":"denied"}') }),
      'No administras',
      'denied',
    ],
    [
      'a body that is not JSON',
      () => Promise.resolve({ data: null, error: httpError('<html>') }),
      DEFAULT_ACCESS_MESSAGE,
      'denied',
    ],
    [
      'a relay failure',
      () => Promise.resolve({ data: null, error: { name: 'FunctionsRelayError' } }),
      NETWORK_MESSAGE,
      'network',
    ],
    [
      'a failed connection',
      () => Promise.resolve({ data: null, error: { name: 'FunctionsFetchError' } }),
      NETWORK_MESSAGE,
      'network',
    ],
    ['a thrown request', () => Promise.reject(new TypeError('Failed to fetch')), NETWORK_MESSAGE, 'network'],
  ])('turn %s into a MeetingAccessError', async (_what, answer, message, code) => {
    const { client } = fakeClient(answer);
    const failure = await joinMeeting(client, 'm1').catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(MeetingAccessError);
    expect(failure).toMatchObject({ message, code });
  });
});

describe('the instant meeting and the app link', () => {
  test('creates an instant meeting titled by default and throws the backend refusal unchanged', async () => {
    const { client, calls } = fakeClient(() => Promise.resolve({ data: 'm9', error: null }));
    expect(await createInstantMeeting(client, 'o1')).toBe('m9');
    expect(calls[0]).toEqual({
      name: 'create_meeting',
      body: { p_org: 'o1', p_title: 'Reunión instantánea', p_kind: 'instant' },
    });
    const refusal = { message: 'No tienes permiso para crear reuniones.', code: '42501' };
    const refused = fakeClient(() => Promise.resolve({ data: null, error: refusal }));
    await expect(createInstantMeeting(refused.client, 'o1', 'Llamada: general')).rejects.toBe(refusal);
  });

  test('puts the code unchanged after the scheme and target', () => {
    expect(meetingAppLink('0123456789abcdef0123')).toBe('kavix://reunion?codigo=0123456789abcdef0123');
  });
});
