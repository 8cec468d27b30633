import { act, renderHook } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { BackendProvider } from '@ui/foundation/src/backend/BackendProvider';
import { FakeBackend, type Answer, type Query } from '@ui/foundation/src/testing/fakeBackend';
import { assignableRoles, notifyStructureChanged } from './structure';
import type { Role } from './types';
import { STRUCTURE_DEBOUNCE_MS, useRolesOf, useStructureOf } from './useOrgStructure';

let backend: FakeBackend;
let answer: (q: Query) => Answer;
const wrapper = ({ children }: { children: ReactNode }) => (
  <BackendProvider client={backend.client}>{children}</BackendProvider>
);
const loads = () => backend.queries.filter((q) => q.table === 'org_units').length;

beforeEach(() => {
  answer = (q) => ({ data: q.table === 'org_units' ? [{ id: 'u1', name: 'Ventas' }] : [] });
  backend = new FakeBackend((q) => answer(q));
});
afterEach(() => {
  vi.useRealTimers();
});

describe('useOrgStructure', () => {
  test('loads the three lists of the company and listens on its channel', async () => {
    const { result } = renderHook(() => useStructureOf('org1'), { wrapper });
    await vi.waitFor(() => expect(result.current.units).toEqual([{ id: 'u1', name: 'Ventas' }]));
    expect(backend.queries.map((q) => [q.table, q.columns, q.filters])).toEqual([
      ['org_units', '*', { org_id: 'org1' }],
      ['org_unit_members', 'unit_id,user_id,added_at', { org_id: 'org1' }],
      ['job_titles', 'id,name,reports_to_id', { org_id: 'org1' }],
    ]);
    const channel = backend.channels[0]!;
    expect(channel.topic).toBe('structure:org1');
    expect(channel.bindings.map((b) => b.filter)).toEqual([
      { event: '*', schema: 'public', table: 'org_units', filter: 'org_id=eq.org1' },
      { event: 'INSERT', schema: 'public', table: 'org_unit_members', filter: 'org_id=eq.org1' },
    ]);
  });

  test('a company without units gives an empty list, not null', async () => {
    answer = () => ({ data: [] });
    const { result } = renderHook(() => useStructureOf('org1'), { wrapper });
    await vi.waitFor(() => expect(result.current.units).toEqual([]));
  });

  test('a burst of changes, a local write and its echo cause one reload 250 ms after the last', async () => {
    const { result } = renderHook(() => useStructureOf('org1'), { wrapper });
    await vi.waitFor(() => expect(result.current.units).not.toBeNull());
    vi.useFakeTimers();
    const event = () => backend.channels[0]!.bindings[0]!.cb({ eventType: 'UPDATE' });
    act(() => {
      event();
      event();
      notifyStructureChanged();
    });
    act(() => {
      vi.advanceTimersByTime(STRUCTURE_DEBOUNCE_MS - 1);
    });
    act(() => {
      event();
    });
    act(() => {
      vi.advanceTimersByTime(STRUCTURE_DEBOUNCE_MS - 1);
    });
    expect(loads()).toBe(1);
    await act(async () => {
      vi.advanceTimersByTime(1);
    });
    expect(loads()).toBe(2);
  });

  test('a failed reload keeps what was shown', async () => {
    const { result } = renderHook(() => useStructureOf('org1'), { wrapper });
    await vi.waitFor(() => expect(result.current.units).toHaveLength(1));
    answer = () => ({ error: { message: 'Failed to fetch' } });
    await act(async () => {
      await result.current.reload();
    });
    expect(result.current.units).toEqual([{ id: 'u1', name: 'Ventas' }]);
  });

  test('closing stops the timer and removes the channel and the window listener', async () => {
    const { result, unmount } = renderHook(() => useStructureOf('org1'), { wrapper });
    await vi.waitFor(() => expect(result.current.units).not.toBeNull());
    vi.useFakeTimers();
    act(() => {
      notifyStructureChanged();
    });
    unmount();
    expect(backend.channels[0]!.removed).toBe(true);
    notifyStructureChanged();
    vi.advanceTimersByTime(STRUCTURE_DEBOUNCE_MS * 2);
    expect(loads()).toBe(1);
  });
});

describe('roles', () => {
  const roles: Role[] = [
    { id: 'o', org_id: 'org1', key: 'owner', name: 'Dueño', description: null, rank: 100, is_system: true },
    { id: 'm', org_id: 'org1', key: null, name: 'Mando', description: null, rank: 50, is_system: false },
    { id: 'w', org_id: 'org1', key: 'worker', name: 'Colaborador', description: null, rank: 49, is_system: true },
  ];

  test.each([
    [100, ['o', 'm', 'w']],
    [50, ['w']],
  ])('a member of rank %d may give %j', (rank, ids) => {
    expect(assignableRoles(roles, rank).map((r) => r.id)).toEqual(ids);
  });

  test('useRoles loads the company roles, and a failed load gives none', async () => {
    answer = () => ({ data: roles });
    const { result } = renderHook(() => useRolesOf('org1'), { wrapper });
    await vi.waitFor(() => expect(result.current).toHaveLength(3));
    expect(backend.queries[0]).toMatchObject({ table: 'roles', columns: '*', filters: { org_id: 'org1' } });
    answer = () => ({ error: { message: 'boom' } });
    const failed = renderHook(() => useRolesOf('org2'), { wrapper });
    await vi.waitFor(() => expect(backend.queries).toHaveLength(2));
    expect(failed.result.current).toEqual([]);
  });
});
