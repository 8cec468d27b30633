// The memberships feed of the signed-in user: a channel the backend closes makes the client check
// the session, so an ended login session signs out at once.
import { describe, expect, it } from 'vitest';
import { waitFor } from '@testing-library/react';
import { FakeClient } from '@ui/foundation/src/testing/fakeClient';
import type { Backend } from '@ui/foundation/src/backend/service';
import { watchMemberships } from './session';

function clientWithUserCheck() {
  const fake = new FakeClient();
  const checks: number[] = [];
  const base = fake.client as unknown as { auth: object };
  const client = {
    ...base,
    auth: { ...base.auth, getUser: async () => (checks.push(1), { data: { user: null }, error: null }) },
  } as unknown as Backend;
  return { fake, client, checks };
}

describe('watchMemberships', () => {
  it('checks the session when the backend closes or refuses the channel, not on a join', async () => {
    const { fake, client, checks } = clientWithUserCheck();
    const stop = watchMemberships(client, 'u1', () => {});
    await waitFor(() => expect(fake.channel('me:u1').status).not.toBeNull());
    const report = fake.channel('me:u1').status!;
    report('SUBSCRIBED');
    expect(checks).toHaveLength(0);
    report('CLOSED');
    report('CHANNEL_ERROR');
    expect(checks).toHaveLength(2);

    // Closing it ourselves is no reason to check.
    stop();
    report('CLOSED');
    expect(checks).toHaveLength(2);
  });
});
