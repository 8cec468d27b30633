import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { deferred } from '@ui/foundation/src/testing/fakeBackend';
import { FakeClient, type FakeAnswer, type FakeQuery } from '@ui/foundation/src/testing/fakeClient';
import type { FileSpace } from './types';
import { FILES_DEBOUNCE_MS, useFilesSpace } from './useFilesSpace';

const file = (id: string, visibility: string) => ({
  id,
  org_id: 'o1',
  name: `${id}.txt`,
  storage_path: `o1/${id}`,
  size_bytes: 3,
  status: 'ready',
  visibility,
  uploaded_by: 'u1',
  unit_id: null,
  folder_id: null,
  conversation_id: null,
  deleted_at: null,
  created_at: '2026-03-02T10:00:00Z',
});
const ORG: FileSpace = { kind: 'org', unitId: null };
const MINE: FileSpace = { kind: 'private', unitId: null };

describe('the data of the files page', () => {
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

  test('only the answer for the space on screen is shown', async () => {
    const slow = deferred<void>();
    const fake = new FakeClient(async (q: FakeQuery): Promise<FakeAnswer> => {
      if (q.table !== 'files') return { data: q.op === 'rpc' ? null : [] };
      if (q.filters.visibility === 'org') {
        await slow.promise;
        return { data: [file('empresa', 'org')] };
      }
      return { data: [file('mio', 'private')] };
    });
    const view = renderHook((p: { space: FileSpace }) => useFilesSpace(fake.client, 'o1', 'u1', p.space, null), {
      initialProps: { space: ORG },
    });
    view.rerender({ space: MINE });
    await settle();
    slow.resolve();
    await settle();
    expect(view.result.current.files?.map((f) => f.id)).toEqual(['mio']);
  });

  test('every change of the feed and every join of it reload the space, once per burst', async () => {
    let shown = [file('a', 'org'), file('b', 'org')];
    const fake = new FakeClient((q) => ({ data: q.table === 'files' ? shown : q.op === 'rpc' ? null : [] }));
    const view = renderHook(() => useFilesSpace(fake.client, 'o1', 'u1', ORG, null));
    await settle();
    expect(view.result.current.files?.map((f) => f.id)).toEqual(['a', 'b']);
    const loads = () => fake.queries.filter((q) => q.table === 'files').length;
    // `b` left this member's reach: the change comes to them with its old row.
    shown = [file('a', 'org')];
    fake.change('files:o1:u1', 'UPDATE', 'files', { new: { id: 'b' }, old: file('b', 'org') });
    fake.change('files:o1:u1', 'DELETE', 'files', { old: file('b', 'org') });
    await act(async () => {
      await vi.advanceTimersByTimeAsync(FILES_DEBOUNCE_MS);
    });
    expect(view.result.current.files?.map((f) => f.id)).toEqual(['a']);
    expect(loads()).toBe(2);
    // Back after a cut: what happened meanwhile is read again.
    shown = [];
    fake.subscribed('files:o1:u1');
    await act(async () => {
      await vi.advanceTimersByTimeAsync(FILES_DEBOUNCE_MS);
    });
    expect(view.result.current.files).toEqual([]);
    view.unmount();
    expect(fake.channels.every((c) => c.removed)).toBe(true);
  });
});
