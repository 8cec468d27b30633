import { describe, expect, test } from 'vitest';
import { loadConversations } from '../services/conversations';
import { FakeClient } from '@ui/foundation/src/testing/fakeClient';
import type { ConversationSummary } from '../types';
import { conversationTitle } from './title';
import { showsUnread, sidebarLists, toSummary, unreadTotal } from './unread';

const row = (over: Partial<ConversationSummary>): ConversationSummary => ({
  id: 'c',
  kind: 'public',
  name: 'general',
  topic: null,
  is_member: true,
  muted: false,
  unread: 0,
  other_user_id: null,
  last_message_at: null,
  ...over,
});

describe('unread counting', () => {
  test.each([
    ['nothing loaded', [], 0],
    ['member rows add up', [row({ unread: 2 }), row({ unread: 3, kind: 'dm' })], 5],
    ['a muted conversation with 3 unread does not count', [row({ unread: 3, muted: true }), row({ unread: 1 })], 1],
    ['a channel not joined does not count', [row({ unread: 4, is_member: false })], 0],
  ])('%s', (_, rows, total) => {
    expect(unreadTotal(rows)).toBe(total);
  });

  test.each([
    [3, 3],
    ['7', 7],
    [null, 0],
    ['x', 0],
    [-1, 0],
  ])('unread %j arrives as %j', (unread, expected) => {
    expect(toSummary({ id: 'c', kind: 'dm', unread }).unread).toBe(expected);
  });

  test('a muted row shows its time instead of a number', () => {
    expect(showsUnread(row({ unread: 3, muted: true }))).toBe(false);
    expect(showsUnread(row({ unread: 3 }))).toBe(true);
  });

  test('the list is read with the company; a failed call raises, never reads as no conversations', async () => {
    const ok = new FakeClient(() => ({
      data: [{ id: 'c1', kind: 'group', unread: '2', is_member: true, muted: false }],
    }));
    expect(await loadConversations(ok.client, 'o1')).toMatchObject([{ id: 'c1', unread: 2 }]);
    expect(ok.queries).toMatchObject([{ table: 'my_conversations', op: 'rpc', values: { p_org: 'o1' } }]);
    const failing = new FakeClient(() => ({ error: { message: 'Failed to fetch' } }));
    await expect(loadConversations(failing.client, 'o1')).rejects.toMatchObject({ message: 'Failed to fetch' });
  });
});

describe('the sidebar', () => {
  test('channels alphabetically, direct ones in the server order, channels not joined only counted', () => {
    const lists = sidebarLists([
      row({ id: 'z', name: 'zeta' }),
      row({ id: 'd2', kind: 'group', name: null }),
      row({ id: 'a', name: 'Álamo', kind: 'private' }),
      row({ id: 'd1', kind: 'dm', name: null }),
      row({ id: 'n', name: 'nuevo', is_member: false }),
      row({ id: 'u', kind: 'department', name: 'ventas', is_member: false }),
      row({ id: 'p', kind: 'private', is_member: false }),
      row({ id: 'm', name: null }),
    ]);
    expect(lists.channels.map((r) => r.id)).toEqual(['m', 'a', 'z']);
    expect(lists.direct.map((r) => r.id)).toEqual(['d2', 'd1']);
    expect(lists.browsable).toBe(2);
  });

  test.each([
    ['a group without a name', row({ kind: 'group', name: null }), [], 'Grupo'],
    ['a group without a name, with member names', row({ kind: 'group', name: null }), ['Ana', 'Luis'], 'Ana, Luis'],
    ['a named group', row({ kind: 'group', name: 'Viaje' }), ['Ana'], 'Viaje'],
    ['a direct conversation', row({ kind: 'dm', name: null, other_user_id: 'u2' }), [], 'Luis Rojas'],
    ['a partner who left the directory', row({ kind: 'dm', name: null, other_user_id: 'gone' }), [], 'Mensaje directo'],
    ['a channel', row({ name: 'general' }), [], 'general'],
    ['a channel without a name', row({ name: null }), [], ''],
  ])('title of %s', (_, conv, names, title) => {
    expect(conversationTitle(conv, new Map([['u2', { full_name: 'Luis Rojas' }]]), names)).toBe(title);
  });
});
