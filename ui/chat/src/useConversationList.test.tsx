import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { FakeClient } from '@ui/foundation/src/testing/fakeClient';
import { LIST_RETRY_MS, useConversationList } from './useConversationList';

describe("the chat's conversation list", () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
  });
  const settle = (ms = 0) =>
    act(async () => {
      await vi.advanceTimersByTimeAsync(ms);
    });

  test('a failed load is a failure, never an empty list, and the list comes by itself once the backend answers', async () => {
    let down = true;
    const fake = new FakeClient(() =>
      down
        ? { error: { message: 'El servicio no está disponible', code: '503' } }
        : { data: [{ id: 'c1', kind: 'group', is_member: true, muted: false, unread: 1 }] },
    );
    const { result, unmount } = renderHook(() => useConversationList(fake.client, 'o1'));
    await settle();
    expect(result.current.rows).toBeNull();
    expect(result.current.failure).toMatchObject({ code: '503' });
    await settle(LIST_RETRY_MS);
    expect(result.current.rows).toBeNull();
    down = false;
    await settle(LIST_RETRY_MS);
    expect(result.current.rows).toMatchObject([{ id: 'c1' }]);
    expect(result.current.failure).toBeNull();
    const calls = fake.queries.length;
    await settle(10 * LIST_RETRY_MS);
    expect(fake.queries).toHaveLength(calls);
    unmount();
  });
});
