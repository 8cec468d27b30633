import { describe, expect, test } from 'vitest';
import type { Message } from '../types';
import { addReaction, reactionGroups, removeReaction, seenBy } from './messageList';
import { seenByText, typingText } from './seen';

const msg = (id: string, sender: string, at: string, extra: Partial<Message> = {}): Message => ({
  id,
  org_id: 'o',
  conversation_id: 'c',
  sender_id: sender,
  body: id,
  parent_id: null,
  attachments: [],
  mentions: [],
  edited_at: null,
  deleted_at: null,
  created_at: at,
  ...extra,
});

describe('read receipts and the typing line', () => {
  test.each([
    [['Ana'], 'dm', 'Visto'],
    [['Ana'], 'group', 'Visto por Ana'],
    [['Ana', 'Luis', 'Eva'], 'public', 'Visto por Ana, Luis, Eva'],
    [['Ana', 'Luis', 'Eva', 'Teo'], 'group', 'Visto por Ana, Luis, Eva y 1 más'],
    [[], 'group', ''],
    // Readers who are not in the directory still count.
    [[null], 'dm', 'Visto'],
    [['Ana', null], 'group', 'Visto por Ana y 1 más'],
    [[null, 'Ana', 'Luis', 'Eva'], 'group', 'Visto por Ana, Luis, Eva y 1 más'],
    [[null, null], 'group', 'Visto'],
  ])('%j in a %s: %j', (names, kind, text) => {
    expect(seenByText(names, kind)).toBe(text);
  });

  test.each([
    [[], ''],
    [['Ana'], 'Ana está escribiendo…'],
    [['Ana', 'Luis'], 'Ana, Luis están escribiendo…'],
  ])('typing %j', (names, text) => {
    expect(typingText(names)).toBe(text);
  });

  test('the receipt goes under the newest own message that is neither pending nor deleted, from the members who read up to it', () => {
    const messages = [
      msg('m1', 'me', '2026-03-02T10:00:00Z'),
      msg('m2', 'other', '2026-03-02T10:01:00Z'),
      msg('m3', 'me', '2026-03-02T10:02:00Z'),
      msg('m4', 'me', '2026-03-02T10:03:00Z', { deleted_at: '2026-03-02T10:04:00Z' }),
      msg('m5', 'me', '2026-03-02T10:05:00Z', { pending: true }),
    ];
    const members = [
      { user_id: 'me', last_read_at: '2026-03-02T10:09:00Z' },
      { user_id: 'a', last_read_at: '2026-03-02T10:02:00Z' },
      { user_id: 'b', last_read_at: '2026-03-02T10:01:59Z' },
      { user_id: 'c', last_read_at: null },
    ];
    expect(seenBy(messages, members, 'me')).toEqual({ messageId: 'm3', users: ['a'] });
    expect(seenBy([msg('x', 'other', '2026-03-02T10:00:00Z')], members, 'me')).toBeNull();
  });
});

describe('reactions', () => {
  test('grouped by emoji in the order each first occurs; one per message, user and emoji', () => {
    let all = [{ message_id: 'm1', user_id: 'a', emoji: '🎉' }];
    all = addReaction(all, { message_id: 'm2', user_id: 'a', emoji: '👍' });
    all = addReaction(all, { message_id: 'm1', user_id: 'b', emoji: '👍' });
    all = addReaction(all, { message_id: 'm1', user_id: 'a', emoji: '👍' });
    all = addReaction(all, { message_id: 'm1', user_id: 'a', emoji: '👍' });
    all = addReaction(all, { message_id: 'm1', user_id: 'c', emoji: '🎉' });
    expect(reactionGroups(all, 'm1')).toEqual([
      { emoji: '🎉', users: ['a', 'c'] },
      { emoji: '👍', users: ['b', 'a'] },
    ]);
    all = removeReaction(all, { message_id: 'm1', user_id: 'a', emoji: '🎉' });
    // 👍 now occurs first among the loaded reactions (on m2), so it comes first on m1 too.
    expect(reactionGroups(all, 'm1')).toEqual([
      { emoji: '👍', users: ['b', 'a'] },
      { emoji: '🎉', users: ['c'] },
    ]);
    expect(reactionGroups(all, 'm2')).toEqual([{ emoji: '👍', users: ['a'] }]);
  });
});
