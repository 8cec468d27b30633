import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { FakeClient } from '@ui/foundation/src/testing/fakeClient';
import { READ_EVENT, UNREAD_DEBOUNCE_MS, useUnreadCountOf } from './useUnreadCount';

const rows = (unread: number) => [
  { id: 'c1', kind: 'group', is_member: true, muted: false, unread },
  { id: 'c2', kind: 'public', is_member: true, muted: true, unread: 9 },
];

describe("the rail's unread badge", () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  const settle = () =>
    act(async () => {
      await vi.advanceTimersByTimeAsync(0);
    });

  test('counts the unmuted member rows, listens to the company and the own member rows, and reloads once per burst', async () => {
    let unread = 2;
    const fake = new FakeClient(() => ({ data: rows(unread) }));
    const { result, unmount } = renderHook(() => useUnreadCountOf(fake.client, 'o1', 'u1'));
    await settle();
    expect(result.current).toBe(2);
    const ch = fake.channels[0]!;
    expect(ch.topic).toBe('unread:o1');
    expect(ch.bindings.map((b) => [b.filter.event, b.filter.table, b.filter.filter])).toEqual([
      ['INSERT', 'messages', 'org_id=eq.o1'],
      ['UPDATE', 'conversation_members', 'user_id=eq.u1'],
    ]);

    unread = 5;
    for (let i = 0; i < 4; i += 1) fake.emit('unread:o1', 'postgres_changes', { table: 'messages' }, {});
    await act(async () => {
      await vi.advanceTimersByTimeAsync(UNREAD_DEBOUNCE_MS - 1);
    });
    expect(result.current).toBe(2);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(1);
    });
    expect(result.current).toBe(5);
    expect(fake.queries).toHaveLength(2);

    unmount();
    expect(ch.removed).toBe(true);
  });

  test('a read marking reloads at once; a failed load keeps the last count, the next one corrects it', async () => {
    let fail = false;
    const fake = new FakeClient(() => (fail ? { error: { message: 'Failed to fetch' } } : { data: rows(3) }));
    const { result } = renderHook(() => useUnreadCountOf(fake.client, 'o1', 'u1'));
    await settle();
    expect(result.current).toBe(3);
    fail = true;
    act(() => {
      window.dispatchEvent(new Event(READ_EVENT));
    });
    await settle();
    expect(result.current).toBe(3);
    fail = false;
    act(() => {
      fake.subscribed('unread:o1');
    });
    await act(async () => {
      await vi.advanceTimersByTimeAsync(UNREAD_DEBOUNCE_MS);
    });
    expect(result.current).toBe(3);
    expect(fake.queries).toHaveLength(3);
  });

  test('without a company nothing is read and the badge stays 0', async () => {
    const fake = new FakeClient(() => ({ data: rows(3) }));
    const { result } = renderHook(() => useUnreadCountOf(fake.client, null, 'u1'));
    await settle();
    expect(result.current).toBe(0);
    expect(fake.queries).toHaveLength(0);
    expect(fake.channels).toHaveLength(0);
  });
});
