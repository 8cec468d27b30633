import { act, renderHook, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, test, vi } from 'vitest';
import { deferred } from '@ui/foundation/src/testing/fakeBackend';
import { FakeClient, type FakeAnswer, type FakeQuery } from '@ui/foundation/src/testing/fakeClient';
import { MESSAGE_PAGE_SIZE } from './services/messages';
import { RETRY_MS, useConversation } from './useConversation';

const conv = (id: string) => ({ id, org_id: 'o1', kind: 'group', name: id, topic: null, unit_id: null });
const row = (conversation: string, n: number) => ({
  id: `${conversation}-m${n}`,
  org_id: 'o1',
  conversation_id: conversation,
  sender_id: 'u2',
  body: `${conversation} ${n}`,
  created_at: new Date(Date.UTC(2026, 2, 2, 10, 0, n)).toISOString(),
});
// Newest first, as the backend pages come.
const page = (conversation: string, from: number, count: number) =>
  Array.from({ length: count }, (_, i) => row(conversation, from + count - 1 - i));

// A backend with two conversations: a full first page each, and an older page of `a`. Each kind of
// query can be held back by a test through `hold`.
function backend() {
  // Messages written after the first page, newest last.
  const later: ReturnType<typeof row>[] = [];
  const held = new Map<string, ReturnType<typeof deferred<void>>>();
  const hold = (what: string) => {
    const d = deferred<void>();
    held.set(what, d);
    return d;
  };
  const answer = (q: FakeQuery): FakeAnswer => {
    const id = String(q.filters.id ?? q.filters.conversation_id ?? '');
    if (q.table === 'conversations') return { data: conv(id) };
    if (q.table === 'conversation_members') return { data: [{ user_id: 'u1', role: 'member', last_read_at: null }] };
    if (q.table === 'messages')
      return {
        data: q.filters['created_at lt']
          ? page(id, 0, 3)
          : [...later.filter((m) => m.conversation_id === id).reverse(), ...page(id, 100, MESSAGE_PAGE_SIZE)].slice(
              0,
              MESSAGE_PAGE_SIZE,
            ),
      };
    if (q.table === 'message_reactions') return { data: [] };
    return { data: null };
  };
  const kind = (q: FakeQuery) =>
    q.op === 'rpc'
      ? q.table
      : q.table === 'messages' && q.filters['created_at lt']
        ? 'older'
        : q.table === 'message_reactions' && (q.filters['message_id in'] as string[]).includes('a-m0')
          ? 'older reactions'
          : q.table;
  const fake = new FakeClient(async (q) => {
    const d = held.get(kind(q));
    if (d) {
      held.delete(kind(q));
      await d.promise;
    }
    return answer(q);
  });
  return { fake, hold, later };
}

function open(fake: FakeClient, id = 'a') {
  return renderHook(
    (props: { id: string }) =>
      useConversation({ client: fake.client, orgId: 'o1', selfId: 'u1', id: props.id, jump: null, onError: () => {} }),
    { initialProps: { id } },
  );
}
const reads = (fake: FakeClient) => fake.queries.filter((q) => q.table === 'mark_conversation_read');

describe('a load started for one conversation never writes into another', () => {
  test.each([
    ['the older page', 'older'],
    ['the reactions of the older page', 'older reactions'],
  ])('switching while %s loads keeps the new conversation clean and ends the older spinner', async (_, held) => {
    const { fake, hold } = backend();
    const view = open(fake);
    await waitFor(() => expect(view.result.current.loading).toBe(false));
    const gate = hold(held);
    let paging!: Promise<boolean>;
    act(() => {
      paging = view.result.current.pageOlder();
    });
    await waitFor(() => expect(view.result.current.loadingOlder).toBe(true));
    view.rerender({ id: 'b' });
    await waitFor(() => expect(view.result.current.loading).toBe(false));
    gate.resolve();
    await act(async () => {
      expect(await paging).toBe(false);
    });
    const shown = view.result.current.messages;
    expect(shown).toHaveLength(MESSAGE_PAGE_SIZE);
    expect(shown.every((m) => m.conversation_id === 'b')).toBe(true);
    expect(view.result.current.loadingOlder).toBe(false);
  });

  test('an older page of the same conversation goes in front, one page at a time', async () => {
    const { fake, hold } = backend();
    const view = open(fake);
    await waitFor(() => expect(view.result.current.loading).toBe(false));
    const gate = hold('older');
    let first!: Promise<boolean>;
    let second!: Promise<boolean>;
    act(() => {
      first = view.result.current.pageOlder();
      second = view.result.current.pageOlder();
    });
    gate.resolve();
    await act(async () => {
      expect([await first, await second]).toEqual([true, false]);
    });
    expect(view.result.current.messages.slice(0, 3).map((m) => m.id)).toEqual(['a-m0', 'a-m1', 'a-m2']);
    expect(view.result.current.hasOlder).toBe(false);
    expect(fake.queries.filter((q) => q.filters['created_at lt'])).toHaveLength(1);
  });

  test('leaving before the first page arrives does not mark the conversation read', async () => {
    const { fake, hold } = backend();
    const gate = hold('messages');
    const view = open(fake);
    await waitFor(() => expect(fake.queries.some((q) => q.table === 'messages')).toBe(true));
    view.unmount();
    gate.resolve();
    await act(async () => {
      await Promise.resolve();
    });
    // Another conversation loaded in full is marked, so the marking is not merely slow.
    const other = open(fake, 'b');
    await waitFor(() => expect(reads(fake)).toHaveLength(1));
    expect(reads(fake)[0]!.values).toEqual({ p_conv: 'b' });
    other.unmount();
  });
});

describe('the live channel of the conversation', () => {
  test.each([
    // Written after the first page was read and before the channel's first join was accepted.
    ['the first join', false],
    ['a join after the connection was cut', true],
  ])('a message written before %s shows once the channel joins, in its place', async (_, cut) => {
    const { fake, later } = backend();
    const view = open(fake);
    await waitFor(() => expect(view.result.current.loading).toBe(false));
    if (cut) {
      act(() => fake.subscribed('conv:a'));
      act(() => fake.channel('conv:a').status?.('CHANNEL_ERROR'));
    }
    // Meanwhile one message is written, and a later one arrives live.
    later.push(row('a', 200), row('a', 201));
    act(() => fake.change('conv:a', 'INSERT', 'messages', { new: row('a', 201) }));
    act(() => fake.subscribed('conv:a'));
    await waitFor(() => expect(view.result.current.messages.some((m) => m.id === 'a-m200')).toBe(true));
    const ids = view.result.current.messages.map((m) => m.id);
    expect(ids.slice(-3)).toEqual(['a-m149', 'a-m200', 'a-m201']);
    expect(new Set(ids).size).toBe(ids.length);
    // What was missed from someone else is read now.
    await waitFor(() => expect(reads(fake).length).toBeGreaterThan(1));
  });
});

describe('a conversation that cannot be loaded', () => {
  afterEach(() => {
    vi.useRealTimers();
  });

  test.each([
    ['the conversation', 'conversations'],
    ['its messages', 'messages'],
  ])(
    'a failed read of %s is a failure, not "not found" nor empty, and the load runs again by itself',
    async (_, table) => {
      vi.useFakeTimers();
      let down = true;
      const { fake } = backend();
      const answer = fake.respond;
      fake.respond = (q) =>
        down && q.table === table ? { error: { message: 'El servicio no está disponible', code: '503' } } : answer(q);
      const view = open(fake);
      const settle = (ms = 0) =>
        act(async () => {
          await vi.advanceTimersByTimeAsync(ms);
        });
      await settle();
      expect(view.result.current).toMatchObject({ loading: false, notFound: false, failure: { code: '503' } });
      expect(view.result.current.messages).toEqual([]);
      expect(reads(fake)).toEqual([]);
      down = false;
      await settle(RETRY_MS);
      expect(view.result.current).toMatchObject({ loading: false, notFound: false, failure: null });
      expect(view.result.current.messages).toHaveLength(MESSAGE_PAGE_SIZE);
      expect(reads(fake)).toHaveLength(1);
    },
  );
});

describe('a message that failed to send', () => {
  afterEach(() => {
    localStorage.clear();
  });

  test('stays with its conversation across a switch and a reload until it is sent again', async () => {
    const { fake } = backend();
    const answer = fake.respond;
    let refuse = true;
    fake.respond = (q) =>
      q.table === 'messages' && q.op === 'insert'
        ? refuse
          ? { error: { message: 'Failed to fetch' } }
          : { data: { ...(q.values as object), created_at: '2026-03-02T11:00:00Z' } }
        : answer(q);
    const errors: unknown[] = [];
    const first = renderHook(
      (props: { id: string }) =>
        useConversation({
          client: fake.client,
          orgId: 'o1',
          selfId: 'u1',
          id: props.id,
          jump: null,
          onError: (e) => errors.push(e),
        }),
      { initialProps: { id: 'a' } },
    );
    await waitFor(() => expect(first.result.current.loading).toBe(false));
    await act(async () => {
      await first.result.current.send('no se perderá', [], []);
    });
    expect(errors).toHaveLength(1);
    const failed = () => first.result.current.messages.filter((m) => m.failed);
    expect(failed().map((m) => m.body)).toEqual(['no se perderá']);
    first.rerender({ id: 'b' });
    await waitFor(() => expect(first.result.current.messages[0]?.conversation_id).toBe('b'));
    expect(failed()).toEqual([]);
    first.rerender({ id: 'a' });
    await waitFor(() => expect(failed().map((m) => m.body)).toEqual(['no se perderá']));
    first.unmount();

    // A reload of the application: a new view of the same conversation.
    const again = open(fake);
    await waitFor(() => expect(again.result.current.loading).toBe(false));
    const kept = again.result.current.messages.filter((m) => m.failed);
    expect(kept.map((m) => [m.body, m.sender_id])).toEqual([['no se perderá', 'u1']]);
    refuse = false;
    await act(async () => {
      await again.result.current.retry(kept[0]!);
    });
    const sent = again.result.current.messages.filter((m) => m.body === 'no se perderá');
    expect(sent.map((m) => [!!m.pending, !!m.failed])).toEqual([[false, false]]);
    again.unmount();
    const after = open(fake);
    await waitFor(() => expect(after.result.current.loading).toBe(false));
    expect(after.result.current.messages.some((m) => m.failed)).toBe(false);
  });

  test('one whose insert was stored after all (only the answer was lost) shows once, as stored, and is no longer kept', async () => {
    const { fake, later } = backend();
    const answer = fake.respond;
    fake.respond = (q) => {
      if (q.op !== 'insert') return answer(q);
      // Stored, but the answer never arrives.
      const v = q.values as ReturnType<typeof row>;
      later.push({ ...v, created_at: new Date(Date.UTC(2026, 2, 2, 12)).toISOString() });
      return { error: { message: 'Failed to fetch' } };
    };
    const view = open(fake);
    await waitFor(() => expect(view.result.current.loading).toBe(false));
    await act(async () => {
      await view.result.current.send('llegó igual', [], []);
    });
    expect(view.result.current.messages.filter((m) => m.failed)).toHaveLength(1);
    view.unmount();
    const again = open(fake);
    await waitFor(() => expect(again.result.current.loading).toBe(false));
    const shown = again.result.current.messages.filter((m) => m.body === 'llegó igual');
    expect(shown.map((m) => !!m.failed)).toEqual([false]);
    expect(localStorage.length).toBe(0);
  });

  test('a dismissed message is gone for good', async () => {
    const { fake } = backend();
    const answer = fake.respond;
    fake.respond = (q) => (q.op === 'insert' ? { error: { message: 'Failed to fetch' } } : answer(q));
    const view = open(fake);
    await waitFor(() => expect(view.result.current.loading).toBe(false));
    await act(async () => {
      await view.result.current.send('borrador', [], []);
    });
    const failed = view.result.current.messages.find((m) => m.failed)!;
    act(() => view.result.current.dismiss(failed));
    expect(view.result.current.messages.some((m) => m.failed)).toBe(false);
    view.unmount();
    const again = open(fake);
    await waitFor(() => expect(again.result.current.loading).toBe(false));
    expect(again.result.current.messages.some((m) => m.failed)).toBe(false);
  });
});
