import { describe, expect, test } from 'vitest';
import type { Message } from '../types';
import { groupMessages } from './grouping';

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
  created_at: new Date(at).toISOString(),
  ...extra,
});

describe('grouping and day separators', () => {
  test.each([
    ['same sender 4 min 59 s later', msg('b', 'u1', '2026-03-02T10:04:59'), { newDay: false, grouped: true }],
    ['same sender 5 min later', msg('b', 'u1', '2026-03-02T10:05:00'), { newDay: false, grouped: false }],
    ['another sender', msg('b', 'u2', '2026-03-02T10:01:00'), { newDay: false, grouped: false }],
    ['a reply', msg('b', 'u1', '2026-03-02T10:01:00', { parent_id: 'a' }), { newDay: false, grouped: false }],
    [
      'a deleted message',
      msg('b', 'u1', '2026-03-02T10:01:00', { deleted_at: '2026-03-02T11:00:00Z' }),
      { newDay: false, grouped: true },
    ],
    ['a failed one', msg('b', 'u1', '2026-03-02T10:01:00', { failed: true }), { newDay: false, grouped: true }],
  ])('after a first message at 10:00: %s', (_, second, expected) => {
    const rows = groupMessages([msg('a', 'u1', '2026-03-02T10:00:00'), second]);
    expect(rows[0]).toMatchObject({ newDay: true, grouped: false });
    expect(rows[1]).toMatchObject(expected);
  });

  test('across local midnight a new day starts and nothing is grouped, even a minute apart', () => {
    const rows = groupMessages([msg('a', 'u1', '2026-03-02T23:59:30'), msg('b', 'u1', '2026-03-03T00:00:30')]);
    expect(rows.map((r) => [r.newDay, r.grouped])).toEqual([
      [true, false],
      [true, false],
    ]);
  });
});
