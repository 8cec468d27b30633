import { configure, act, renderHook, waitFor } from '@testing-library/react';
import type { ReactNode } from 'react';
import { describe, expect, test, vi } from 'vitest';
import { deferred, FakeBackend, sessionFor, type Answer, type Query } from '@ui/foundation/src/testing/fakeBackend';
import { chooseCurrent, toCompanyEntries } from './companies';
import { SessionProvider, useOrg, useSession } from './SessionProvider';

// Generous waits: these run beside heavy builds on a shared machine.
configure({ asyncUtilTimeout: 5000 });
vi.setConfig({ testTimeout: 20_000 });

function membership(orgId: string, tradeName: string, roleKey = 'worker', extra: Record<string, unknown> = {}) {
  return {
    id: `m-${orgId}`,
    user_id: 'u1',
    org_id: orgId,
    role_id: `r-${orgId}`,
    status: 'active',
    show_phone: false,
    org: { id: orgId, trade_name: tradeName, slug: orgId, status: 'active' },
    role: { id: `r-${orgId}`, org_id: orgId, key: roleKey, name: roleKey, rank: roleKey === 'owner' ? 100 : 10 },
    ...extra,
  };
}

interface World {
  profile?: Record<string, unknown> | null;
  memberships?: unknown[];
  admin?: boolean;
  catalogue?: string[];
  rolePerms?: Record<string, string[]>;
  fail?: string[];
}

function responder(world: World) {
  return (q: Query): Answer => {
    if (world.fail?.includes(q.table)) return { error: { message: 'Failed to fetch' } };
    switch (q.table) {
      case 'profiles':
        if (q.op === 'update') return { data: null };
        return world.profile === null
          ? { error: { message: 'no rows' } }
          : { data: { id: q.filters.id, full_name: 'Ana Pérez', ...world.profile } };
      case 'memberships':
        return { data: world.memberships ?? [] };
      case 'platform_admins':
        return { data: world.admin ? { user_id: q.filters.user_id } : null };
      case 'permissions':
        return { data: (world.catalogue ?? []).map((key) => ({ key })) };
      case 'role_permissions':
        return {
          data: (world.rolePerms?.[q.filters.role_id as string] ?? []).map((permission_key) => ({ permission_key })),
        };
      default:
        return { error: { message: `unexpected ${q.table}` } };
    }
  };
}

function setup(backend: FakeBackend, onUserChange?: () => void) {
  const wrapper = ({ children }: { children: ReactNode }) => (
    <SessionProvider client={backend.client} onUserChange={onUserChange}>
      {children}
    </SessionProvider>
  );
  return renderHook(() => useSession(), { wrapper });
}

describe('company entries and the choice of the current one', () => {
  const entries = toCompanyEntries([
    membership('z', 'Zeta Ltda'),
    membership('a', 'Alfa SpA'),
    membership('e', 'Éter'),
    { ...membership('x', 'Sin rol'), role: null },
    { ...membership('y', 'Sin empresa'), org: null },
  ] as never);

  test('keeps only rows with company and role, sorted by trade name in the locale order', () => {
    expect(entries.map((e) => e.org.trade_name)).toEqual(['Alfa SpA', 'Éter', 'Zeta Ltda']);
    expect(entries[0]).toMatchObject({ membership: { id: 'm-a' }, role: { key: 'worker' } });
    expect(entries[0]!.membership).not.toHaveProperty('org');
  });

  test.each([
    ['no previous, no last company: the first by name', null, null, 'a'],
    ['last company still a member', null, 'z', 'z'],
    ['last company was left', null, 'gone', 'a'],
    ['previous current wins over the last company', 'e', 'z', 'e'],
    ['previous current was left', 'gone', 'z', 'z'],
  ])('%s', (_name, previous, last, expected) => {
    expect(chooseCurrent(entries, previous, last)).toBe(expected);
  });

  test('no companies: none current', () => {
    expect(chooseCurrent([], 'a', 'a')).toBeNull();
  });
});

describe('SessionProvider', () => {
  test('loading lasts until the stored session is restored and the first load has finished', async () => {
    const restored = deferred<ReturnType<typeof sessionFor> | null>();
    const gate = deferred<void>();
    const world: World = { memberships: [membership('a', 'Alfa')] };
    const backend = new FakeBackend(async (q) => {
      await gate.promise;
      return responder(world)(q);
    }, restored.promise);
    const { result } = setup(backend);
    expect(result.current.loading).toBe(true);
    await act(async () => restored.resolve(sessionFor('u1')));
    expect(result.current.loading).toBe(true);
    await act(async () => gate.resolve());
    await waitFor(() => expect(result.current.loading).toBe(false));
    expect(result.current.current?.org.id).toBe('a');
    expect(result.current.profile?.full_name).toBe('Ana Pérez');
  });

  test('signed out: not loading, nothing loaded, no query sent', async () => {
    const backend = new FakeBackend(responder({}), null);
    const { result } = setup(backend);
    await waitFor(() => expect(result.current.loading).toBe(false));
    expect(result.current).toMatchObject({ session: null, profile: null, orgs: [], current: null });
    expect(backend.queries).toEqual([]);
  });

  test('starts in the company of last_org_id and reads the user with the expected queries', async () => {
    const backend = new FakeBackend(
      responder({
        profile: { last_org_id: 'z' },
        memberships: [membership('z', 'Zeta'), membership('a', 'Alfa')],
        admin: true,
      }),
      sessionFor('u1'),
    );
    const { result } = setup(backend);
    await waitFor(() => expect(result.current.loading).toBe(false));
    expect(result.current.current?.org.id).toBe('z');
    expect(result.current.isPlatformAdmin).toBe(true);
    const reads = backend.queries.filter((q) => ['profiles', 'memberships', 'platform_admins'].includes(q.table));
    expect(reads).toEqual(
      expect.arrayContaining([
        expect.objectContaining({ table: 'profiles', columns: '*', filters: { id: 'u1' }, mode: 'single' }),
        expect.objectContaining({
          table: 'memberships',
          columns: '*, org:organizations(*), role:roles(*)',
          filters: { user_id: 'u1' },
        }),
        expect.objectContaining({
          table: 'platform_admins',
          columns: 'user_id',
          filters: { user_id: 'u1' },
          mode: 'maybe',
        }),
      ]),
    );
  });

  test('failed reads give no profile, no companies and no administrator, silently', async () => {
    const backend = new FakeBackend(
      responder({ fail: ['profiles', 'memberships', 'platform_admins'] }),
      sessionFor('u1'),
    );
    const { result } = setup(backend);
    await waitFor(() => expect(result.current.loading).toBe(false));
    expect(result.current).toMatchObject({ profile: null, orgs: [], current: null, isPlatformAdmin: false });
  });

  describe('permissions', () => {
    test.each([
      [
        'an owner gets the whole catalogue without any role_permissions row',
        'owner',
        {},
        ['a.one', 'b.two', 'c.three'],
      ],
      ['another role gets its own keys', 'worker', { 'r-a': ['b.two'] }, ['b.two']],
    ])('%s', async (_name, roleKey, rolePerms, expected) => {
      const backend = new FakeBackend(
        responder({
          memberships: [membership('a', 'Alfa', roleKey)],
          catalogue: ['a.one', 'b.two', 'c.three'],
          rolePerms,
        }),
        sessionFor('u1'),
      );
      const { result } = setup(backend);
      await waitFor(() => expect(result.current.permsReady && !!result.current.current).toBe(true));
      expect([...result.current.perms].sort()).toEqual(expected);
      for (const key of ['a.one', 'b.two', 'c.three']) expect(result.current.can(key)).toBe(expected.includes(key));
    });

    test('not ready, and refusing every key, until the set for the current role has arrived', async () => {
      const held = deferred<void>();
      const world: World = { memberships: [membership('a', 'Alfa')], rolePerms: { 'r-a': ['members.manage'] } };
      const backend = new FakeBackend(async (q) => {
        if (q.table === 'role_permissions') await held.promise;
        return responder(world)(q);
      }, sessionFor('u1'));
      const { result } = setup(backend);
      await waitFor(() => expect(result.current.current?.org.id).toBe('a'));
      expect(result.current.permsReady).toBe(false);
      expect(result.current.can('members.manage')).toBe(false);
      await act(async () => held.resolve());
      await waitFor(() => expect(result.current.permsReady).toBe(true));
      expect(result.current.can('members.manage')).toBe(true);
    });

    test('a failed permission read is an empty set that counts as ready', async () => {
      const backend = new FakeBackend(
        responder({ memberships: [membership('a', 'Alfa')], fail: ['role_permissions'] }),
        sessionFor('u1'),
      );
      const { result } = setup(backend);
      await waitFor(() => expect(result.current.permsReady && !!result.current.current).toBe(true));
      expect(result.current.perms.size).toBe(0);
    });

    test('switching company loads the other role and does not count the old set as ready', async () => {
      const world: World = {
        memberships: [membership('a', 'Alfa'), membership('b', 'Beta', 'owner')],
        rolePerms: { 'r-a': ['members.manage'] },
        catalogue: ['members.manage', 'org.manage'],
      };
      const held = deferred<void>();
      let hold = false;
      const backend = new FakeBackend(async (q) => {
        if (hold && q.table === 'permissions') await held.promise;
        return responder(world)(q);
      }, sessionFor('u1'));
      const { result } = setup(backend);
      await waitFor(() => expect(result.current.can('members.manage')).toBe(true));
      hold = true;
      await act(async () => {
        void result.current.switchOrg('b');
      });
      expect(result.current.current?.org.id).toBe('b');
      expect(result.current.permsReady).toBe(false);
      expect(result.current.can('members.manage')).toBe(false);
      await act(async () => held.resolve());
      await waitFor(() => expect(result.current.can('org.manage')).toBe(true));
      expect(backend.queries).toContainEqual(
        expect.objectContaining({
          table: 'profiles',
          op: 'update',
          values: { last_org_id: 'b' },
          filters: { id: 'u1' },
        }),
      );
    });

    test('no company: every key is refused', async () => {
      const backend = new FakeBackend(responder({ memberships: [], catalogue: ['org.manage'] }), sessionFor('u1'));
      const { result } = setup(backend);
      await waitFor(() => expect(result.current.loading).toBe(false));
      expect(result.current.can('org.manage')).toBe(false);
    });
  });

  test("listens to the user's memberships on me:<user id>; removal from the current company moves to the next, then to none", async () => {
    const world: World = { memberships: [membership('a', 'Alfa'), membership('b', 'Beta')] };
    const backend = new FakeBackend(responder(world), sessionFor('u1'));
    const { result } = setup(backend);
    await waitFor(() => expect(result.current.current?.org.id).toBe('a'));
    const live = backend.channels.filter((c) => !c.removed);
    expect(live).toHaveLength(1);
    expect(live[0]).toMatchObject({
      topic: 'me:u1',
      bindings: [
        {
          type: 'postgres_changes',
          filter: { event: '*', schema: 'public', table: 'memberships', filter: 'user_id=eq.u1' },
        },
      ],
    });

    world.memberships = [membership('b', 'Beta')];
    act(() => backend.membershipChange('me:u1'));
    await waitFor(() => expect(result.current.current?.org.id).toBe('b'));
    expect(result.current.loading).toBe(false);

    world.memberships = [];
    act(() => backend.membershipChange('me:u1'));
    await waitFor(() => expect(result.current.current).toBeNull());
    expect(result.current.orgs).toEqual([]);
  });

  test("the membership channel joins only after the realtime client has taken the user's token", async () => {
    const backend = new FakeBackend(responder({ memberships: [membership('a', 'Alfa')] }), sessionFor('u1'));
    const gate = deferred<void>();
    backend.realtimeAuthGate = gate.promise;
    const { result } = setup(backend);
    await waitFor(() => expect(result.current.current?.org.id).toBe('a'));
    expect(backend.realtimeAuths).toBe(1);
    expect(backend.channels).toEqual([]);
    await act(async () => {
      gate.resolve();
      await gate.promise;
    });
    await waitFor(() => expect(backend.channels.map((c) => c.topic)).toEqual(['me:u1']));
  });

  test('a user who leaves before the token is taken never opens a channel', async () => {
    const backend = new FakeBackend(responder({ memberships: [membership('a', 'Alfa')] }), sessionFor('u1'));
    const gate = deferred<void>();
    backend.realtimeAuthGate = gate.promise;
    const { result, unmount } = setup(backend);
    await waitFor(() => expect(result.current.loading).toBe(false));
    unmount();
    await act(async () => {
      gate.resolve();
      await gate.promise;
    });
    expect(backend.channels).toEqual([]);
  });

  test('a load for the previous user that finishes after another user signed in is dropped', async () => {
    const slow = deferred<void>();
    const backend = new FakeBackend(async (q) => {
      const uid = (q.filters.id ?? q.filters.user_id) as string;
      if (uid === 'u1') await slow.promise;
      if (q.table === 'profiles') return { data: { id: uid, full_name: uid === 'u1' ? 'Uno' : 'Dos' } };
      if (q.table === 'memberships') return { data: [membership(uid === 'u1' ? 'one' : 'two', uid)] };
      return { data: null };
    }, sessionFor('u1'));
    const onUserChange = vi.fn();
    const { result } = setup(backend, onUserChange);
    await waitFor(() => expect(backend.queries.length).toBeGreaterThan(0));
    // A reload asked for the first user behind the same hold: its end is what the test waits for, and
    // it answers after the first load, which takes the same path.
    let reload!: Promise<void>;
    act(() => {
      reload = result.current.refresh();
    });
    act(() => backend.emit('SIGNED_IN', sessionFor('u2')));
    await waitFor(() => expect(result.current.profile?.full_name).toBe('Dos'));
    await act(async () => {
      slow.resolve();
      await reload;
    });
    expect(result.current.profile?.full_name).toBe('Dos');
    expect(result.current.current?.org.id).toBe('two');
    expect(result.current.orgs.map((e) => e.org.id)).toEqual(['two']);
    expect(onUserChange.mock.calls.length).toBeGreaterThanOrEqual(2);
  });

  test('an older reload finishing after a newer one does not bring back a company the user left', async () => {
    const world: World = { memberships: [membership('a', 'Alfa'), membership('b', 'Beta')] };
    const holds: ReturnType<typeof deferred<void>>[] = [];
    let holding = false;
    const backend = new FakeBackend(async (q) => {
      const snapshot = responder(world)(q);
      if (holding && q.table === 'memberships') {
        const d = deferred<void>();
        holds.push(d);
        await d.promise;
      }
      return snapshot;
    }, sessionFor('u1'));
    const { result } = setup(backend);
    await waitFor(() => expect(result.current.current?.org.id).toBe('a'));
    holding = true;
    let older!: Promise<void>;
    act(() => {
      older = result.current.refresh();
    }); // old view: a and b
    await waitFor(() => expect(holds).toHaveLength(1));
    world.memberships = [membership('b', 'Beta')];
    act(() => backend.membershipChange('me:u1')); // new view: only b
    await waitFor(() => expect(holds).toHaveLength(2));
    await act(async () => holds[1]!.resolve());
    await waitFor(() => expect(result.current.current?.org.id).toBe('b'));
    await act(async () => {
      holds[0]!.resolve();
      await older;
    });
    expect(result.current.orgs.map((e) => e.org.id)).toEqual(['b']);
  });

  test('a new session object for the same user does not reload', async () => {
    const backend = new FakeBackend(responder({ memberships: [membership('a', 'Alfa')] }), sessionFor('u1'));
    const { result } = setup(backend);
    await waitFor(() => expect(result.current.loading).toBe(false));
    const before = backend.queries.length;
    const renewed = sessionFor('u1');
    act(() => backend.emit('TOKEN_REFRESHED', renewed));
    expect(result.current.session).toBe(renewed);
    // A reload would have asked before this later profile read came back: only the read follows.
    await act(() => result.current.refreshProfile());
    expect(backend.queries.slice(before).map((q) => q.table)).toEqual(['profiles']);
  });

  test('refreshProfile reads the profile alone', async () => {
    const world: World = { memberships: [membership('a', 'Alfa')], profile: { presence: 'available' } };
    const backend = new FakeBackend(responder(world), sessionFor('u1'));
    const { result } = setup(backend);
    await waitFor(() => expect(result.current.loading).toBe(false));
    const before = backend.queries.length;
    world.profile = { presence: 'busy' };
    await act(() => result.current.refreshProfile());
    expect(result.current.profile?.presence).toBe('busy');
    expect(backend.queries.slice(before).map((q) => q.table)).toEqual(['profiles']);
  });

  test('signOut ends this login session only, then clears the user and what was kept for them', async () => {
    const backend = new FakeBackend(responder({ memberships: [membership('a', 'Alfa')] }), sessionFor('u1'));
    const onUserChange = vi.fn();
    const { result } = setup(backend, onUserChange);
    await waitFor(() => expect(result.current.current).not.toBeNull());
    const before = onUserChange.mock.calls.length;
    await act(() => result.current.signOut());
    expect(onUserChange.mock.calls.length).toBe(before + 1);
    expect(backend.signOuts).toEqual(['local']);
    expect(result.current).toMatchObject({ session: null, current: null, orgs: [], profile: null, loading: false });
    expect(backend.channels.every((c) => c.removed)).toBe(true);
  });

  test('a sign-out the backend did not accept keeps the user and reports the error', async () => {
    const backend = new FakeBackend(responder({ memberships: [membership('a', 'Alfa')] }), sessionFor('u1'));
    backend.signOutError = { message: 'Failed to fetch' };
    const { result } = setup(backend);
    await waitFor(() => expect(result.current.current).not.toBeNull());
    await act(() => expect(result.current.signOut()).rejects.toMatchObject({ message: 'Failed to fetch' }));
    expect(result.current.current?.org.id).toBe('a');
  });
});

describe('accessors', () => {
  test('useSession outside the provider and useOrg without a company fail with their messages', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    expect(() => renderHook(() => useSession())).toThrow('useSession fuera de SessionProvider');
    const backend = new FakeBackend(responder({ memberships: [] }), sessionFor('u1'));
    const wrapper = ({ children }: { children: ReactNode }) => (
      <SessionProvider client={backend.client}>{children}</SessionProvider>
    );
    expect(() => renderHook(() => useOrg(), { wrapper })).toThrow('Sin empresa activa');
  });

  test('useOrg gives the current company, membership and role', async () => {
    const backend = new FakeBackend(responder({ memberships: [membership('a', 'Alfa', 'owner')] }), sessionFor('u1'));
    const wrapper = ({ children }: { children: ReactNode }) => (
      <SessionProvider client={backend.client}>{children}</SessionProvider>
    );
    let seen: ReturnType<typeof useOrg> | null = null;
    function Probe() {
      seen = useOrg();
      return null;
    }
    function Waiter() {
      return useSession().current ? <Probe /> : null;
    }
    renderHook(() => null, {
      wrapper: ({ children }) =>
        wrapper({
          children: (
            <>
              <Waiter />
              {children}
            </>
          ),
        }),
    });
    await waitFor(() => expect(seen).not.toBeNull());
    const result = { current: seen };
    expect(result.current).toMatchObject({ org: { id: 'a' }, membership: { id: 'm-a' }, role: { key: 'owner' } });
  });
});
