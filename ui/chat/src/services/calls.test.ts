import { describe, expect, test } from 'vitest';
import { FakeClient } from '@ui/foundation/src/testing/fakeClient';
import { startConversationCall } from './calls';

describe('a call from a conversation', () => {
  test('an instant meeting with the title, then the other members invited', async () => {
    const fake = new FakeClient((q) => ({ data: q.table === 'create_meeting' ? 'm1' : null }));
    expect(await startConversationCall(fake.client, 'o1', 'Llamada: Obra Norte', ['u2', 'u3'])).toBe('m1');
    expect(fake.queries.map((q) => [q.table, q.values])).toEqual([
      ['create_meeting', { p_org: 'o1', p_title: 'Llamada: Obra Norte', p_kind: 'instant' }],
      ['invite_to_meeting', { p_meeting: 'm1', p_users: ['u2', 'u3'] }],
    ]);
  });

  test('alone in the conversation nobody is invited; a refused invitation is thrown', async () => {
    const alone = new FakeClient(() => ({ data: 'm1' }));
    await startConversationCall(alone.client, 'o1', 'Llamada: x', []);
    expect(alone.queries.map((q) => q.table)).toEqual(['create_meeting']);
    const refused = new FakeClient((q) =>
      q.table === 'invite_to_meeting'
        ? { error: { message: 'No puedes invitar a esta reunión.', code: '42501' } }
        : { data: 'm1' },
    );
    await expect(startConversationCall(refused.client, 'o1', 'Llamada: x', ['u2'])).rejects.toMatchObject({
      code: '42501',
    });
  });
});
