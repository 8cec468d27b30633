import { expect, test, vi } from 'vitest';
import type { Backend } from '@ui/foundation/src/backend/service';
import { FakeClient } from '@ui/foundation/src/testing/fakeClient';
import { probeTokenFunction, sendHeartbeat, sendSessionLeft } from './room';

const withFunctions = (fake: FakeClient) =>
  ({ ...fake.client, functionsUrl: new URL('http://127.0.0.1:54321/functions/v1') }) as unknown as Backend;

test('a probe is an uncached OPTIONS request to the token function, timed until any answer', async () => {
  const request = vi.fn(async () => new Response(null, { status: 404 }));
  const clock = [100, 142.5];
  const ms = await probeTokenFunction(withFunctions(new FakeClient()), () => clock.shift()!, request as typeof fetch);
  expect(request).toHaveBeenCalledWith('http://127.0.0.1:54321/functions/v1/livekit-token', {
    method: 'OPTIONS',
    cache: 'no-store',
  });
  expect(ms).toBe(42.5);
  const failed = await probeTokenFunction(withFunctions(new FakeClient()), () => 0, (async () => {
    throw new TypeError('Failed to fetch');
  }) as typeof fetch);
  expect(failed).toBeNull();
});

test('the heartbeat throws the refusal; the session end ignores it', async () => {
  const fake = new FakeClient(() => ({ error: { message: 'No participas en esta reunión.', code: '42501' } }));
  await expect(sendHeartbeat(fake.client, 'm1', 'PA_1')).rejects.toMatchObject({ code: '42501' });
  sendSessionLeft(fake.client, 'm1', 'PA_1');
  await vi.waitFor(() => expect(fake.queries).toHaveLength(2));
  expect(fake.queries.map((q) => [q.table, q.values])).toEqual([
    ['meeting_heartbeat', { p_meeting: 'm1', p_sid: 'PA_1' }],
    ['meeting_session_left', { p_meeting: 'm1', p_sid: 'PA_1' }],
  ]);
});
