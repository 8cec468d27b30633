// The calendar's meeting operations against the fake client: a refused cancellation is thrown with
// its code (the event details then keep the event and show why), and the room check answers false
// for a refusal.
import { describe, expect, test } from 'vitest';
import { FakeClient } from '@ui/foundation/src/testing/fakeClient';
import { administersMeeting, cancelMeeting } from './calendar';

const refusing = () => new FakeClient(() => ({ error: { message: 'permission denied', code: '42501' } }));

describe('the meeting operations of the calendar', () => {
  test('a refused cancellation is thrown with its code', async () => {
    const fake = refusing();
    await expect(cancelMeeting(fake.client, 'mt1')).rejects.toMatchObject({ code: '42501' });
    expect(fake.queries).toEqual([expect.objectContaining({ table: 'cancel_meeting', op: 'rpc' })]);
  });

  test.each([
    ['accepted', new FakeClient(() => ({ data: null })), true],
    ['refused', refusing(), false],
  ])('the room check %s answers %s', async (_how, fake, admin) => {
    expect(await administersMeeting(fake.client, 'mt1')).toBe(admin);
  });
});
