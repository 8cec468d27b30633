import { describe, expect, test } from 'vitest';
import { deferred } from '@ui/foundation/src/testing/fakeBackend';
import { FakeClient, type FakeAnswer, type FakeQuery } from '@ui/foundation/src/testing/fakeClient';
import type { Message } from '../types';
import { upsertMessage } from './messageList';
import { retryOutgoing, sendOptimistic, type ListUpdate } from './outbox';

const ctx = { orgId: 'o1', conversationId: 'c1', senderId: 'u1' };
const out = (body: string) => ({ body, mentions: [], attachments: [], parentId: null });

// The view's list as a plain variable the updates change.
function list(initial: Message[] = []) {
  const state = { messages: initial };
  const update: ListUpdate = (change) => {
    state.messages = change(state.messages);
  };
  return { state, update };
}

const stored = (q: FakeQuery): FakeAnswer => ({
  data: { ...(q.values as object), created_at: '2026-03-02T10:00:00Z', edited_at: null, deleted_at: null },
});

describe('optimistic sending', () => {
  test('the message shows at once as pending, is inserted by the signed-in sender, and the stored row replaces it', async () => {
    const answer = deferred<FakeAnswer>();
    const fake = new FakeClient(() => answer.promise);
    const { state, update } = list();
    const sending = sendOptimistic(fake.client, ctx, out('hola'), update, 'id-1');
    expect(state.messages).toMatchObject([{ id: 'id-1', body: 'hola', pending: true, sender_id: 'u1' }]);
    answer.resolve(
      stored({
        table: 'messages',
        op: 'insert',
        filters: {},
        mode: 'many',
        values: { id: 'id-1', body: 'hola', sender_id: 'u1' },
      }),
    );
    await sending;
    expect(state.messages).toHaveLength(1);
    expect(state.messages[0]?.pending).toBeUndefined();
    expect(fake.queries).toMatchObject([
      {
        table: 'messages',
        op: 'insert',
        mode: 'single',
        values: { id: 'id-1', org_id: 'o1', conversation_id: 'c1', sender_id: 'u1', body: 'hola', parent_id: null },
      },
    ]);
  });

  test('the realtime copy arriving before the answer is not shown twice', async () => {
    const answer = deferred<FakeAnswer>();
    const fake = new FakeClient(() => answer.promise);
    const { state, update } = list();
    const sending = sendOptimistic(fake.client, ctx, out('hola'), update, 'id-1');
    const live = { ...state.messages[0]!, pending: undefined, created_at: '2026-03-02T10:00:00Z' };
    update((l) => upsertMessage(l, live));
    answer.resolve({ data: live });
    await sending;
    expect(state.messages.map((m) => m.id)).toEqual(['id-1']);
  });

  test('a refused insert keeps the message, marked failed; retry sends it again under a new id and keeps the order', async () => {
    let refuse = true;
    const fake = new FakeClient((q) =>
      refuse ? { error: { message: 'new row violates row-level security policy' } } : stored(q),
    );
    const { state, update } = list();
    await expect(sendOptimistic(fake.client, ctx, out('primero'), update, 'id-1')).rejects.toMatchObject({
      message: expect.stringContaining('row-level'),
    });
    refuse = false;
    await sendOptimistic(fake.client, ctx, out('segundo'), update, 'id-2');
    expect(state.messages.map((m) => [m.id, m.body, !!m.failed, !!m.pending])).toEqual([
      ['id-1', 'primero', true, false],
      ['id-2', 'segundo', false, false],
    ]);

    const failed = state.messages[0]!;
    await retryOutgoing(fake.client, ctx, failed, update, 'id-3');
    expect(state.messages.map((m) => [m.id, m.body, !!m.failed])).toEqual([
      ['id-2', 'segundo', false],
      ['id-3', 'primero', false],
    ]);
    expect(fake.queries.at(-1)).toMatchObject({ op: 'insert', values: { id: 'id-3', body: 'primero' } });
  });

  test('several sends in flight each settle their own message, in the order they were written', async () => {
    const answers = [deferred<FakeAnswer>(), deferred<FakeAnswer>(), deferred<FakeAnswer>()];
    let n = 0;
    const fake = new FakeClient(() => answers[n++]!.promise);
    const { state, update } = list();
    const sends = ['a', 'b', 'c'].map((b, i) =>
      sendOptimistic(fake.client, ctx, out(b), update, `id-${i}`).catch(() => null),
    );
    await Promise.resolve();
    await Promise.resolve();
    answers[2]!.resolve(
      stored({
        table: 'messages',
        op: 'insert',
        filters: {},
        mode: 'many',
        values: { id: 'id-2', body: 'c', sender_id: 'u1' },
      }),
    );
    answers[1]!.resolve({ error: { message: 'Failed to fetch' } });
    answers[0]!.resolve(
      stored({
        table: 'messages',
        op: 'insert',
        filters: {},
        mode: 'many',
        values: { id: 'id-0', body: 'a', sender_id: 'u1' },
      }),
    );
    await Promise.all(sends);
    expect(state.messages.map((m) => [m.body, !!m.failed, !!m.pending])).toEqual([
      ['a', false, false],
      ['b', true, false],
      ['c', false, false],
    ]);
  });

  test('a retried message keeps its reply target, mentions and stored attachments, and uploads nothing again', async () => {
    const fake = new FakeClient((q) => stored(q));
    const { state, update } = list();
    const attachment = { file_id: 'f1', name: 'plan.pdf', size: 10, mime: 'application/pdf', path: 'o1/conv/f1' };
    const failed: Message = {
      id: 'old',
      org_id: 'o1',
      conversation_id: 'c1',
      sender_id: 'u1',
      body: '',
      parent_id: 'p1',
      attachments: [attachment],
      mentions: ['u2'],
      edited_at: null,
      deleted_at: null,
      created_at: '2026-03-02T09:00:00Z',
      failed: true,
    };
    state.messages = [failed];
    await retryOutgoing(fake.client, ctx, failed, update, 'new');
    expect(fake.queries).toHaveLength(1);
    expect(fake.queries[0]).toMatchObject({
      op: 'insert',
      values: { id: 'new', body: '', parent_id: 'p1', mentions: ['u2'], attachments: [attachment] },
    });
  });
});
