import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import type { RealtimeChannel, Session, SupabaseClient } from '@supabase/supabase-js';
import { chooseCurrent, toCompanyEntries } from './companies';
import type { CompanyEntry, OrgValue, Profile, SessionValue } from './types';

const SessionContext = createContext<SessionValue | null>(null);

interface Loaded {
  profile: Profile | null;
  orgs: CompanyEntry[];
  isPlatformAdmin: boolean;
}

const EMPTY: Loaded = { profile: null, orgs: [], isPlatformAdmin: false };
const NO_PERMS: { roleId: string | null; keys: ReadonlySet<string> } = { roleId: null, keys: new Set() };

interface Props {
  client: SupabaseClient;
  // Called whenever the signed-in user changes (including to nobody), before that user's data loads.
  onUserChange?: () => void;
  children: ReactNode;
}

async function settle<T>(query: PromiseLike<T>): Promise<T | null> {
  try { return await query; } catch { return null; }
}

export function SessionProvider({ client, onUserChange, children }: Props) {
  const [authReady, setAuthReady] = useState(false);
  const [session, setSession] = useState<Session | null>(null);
  const [loaded, setLoaded] = useState<Loaded>(EMPTY);
  const [loadedFor, setLoadedFor] = useState<string | null>(null);
  const [currentId, setCurrentIdState] = useState<string | null>(null);
  const [perms, setPerms] = useState(NO_PERMS);

  const userId = session?.user?.id ?? null;
  // The user whose data may be recorded; a load that finishes for anyone else is dropped.
  const userRef = useRef<string | null>(null);
  const currentRef = useRef<string | null>(null);
  const loadSeq = useRef(0);
  const recordedLoad = useRef(0);
  const profileSeq = useRef(0);
  const recordedProfile = useRef(0);
  const mounted = useRef(true);
  const onUserChangeRef = useRef(onUserChange);
  onUserChangeRef.current = onUserChange;

  const setCurrentId = useCallback((id: string | null) => {
    currentRef.current = id;
    setCurrentIdState(id);
  }, []);

  useEffect(() => {
    mounted.current = true;
    let live = true;
    void client.auth.getSession().then(
      ({ data }) => { if (live) { setSession(data.session ?? null); setAuthReady(true); } },
      () => { if (live) { setSession(null); setAuthReady(true); } },
    );
    const { data } = client.auth.onAuthStateChange((_event, next) => {
      if (live) setSession(next ?? null);
    });
    return () => {
      live = false;
      mounted.current = false;
      data.subscription.unsubscribe();
    };
  }, [client]);

  const recordProfile = useCallback((uid: string, seq: number, profile: Profile | null) => {
    if (!mounted.current || userRef.current !== uid || seq <= recordedProfile.current) return false;
    recordedProfile.current = seq;
    setLoaded((prev) => ({ ...prev, profile }));
    return true;
  }, []);

  const load = useCallback(async (uid: string) => {
    const seq = ++loadSeq.current;
    const pseq = ++profileSeq.current;
    const [p, m, a] = await Promise.all([
      settle(client.from('profiles').select('*').eq('id', uid).single()),
      settle(client.from('memberships').select('*, org:organizations(*), role:roles(*)').eq('user_id', uid)),
      settle(client.from('platform_admins').select('user_id').eq('user_id', uid).maybeSingle()),
    ]);
    const profile = p && !p.error ? (p.data as Profile) : null;
    recordProfile(uid, pseq, profile);
    if (!mounted.current || userRef.current !== uid || seq <= recordedLoad.current) return;
    recordedLoad.current = seq;
    const orgs = m && !m.error ? toCompanyEntries(m.data as never) : [];
    const isPlatformAdmin = !!(a && !a.error && a.data);
    setLoaded((prev) => ({ ...prev, orgs, isPlatformAdmin }));
    setCurrentId(chooseCurrent(orgs, currentRef.current, profile?.last_org_id ?? null));
    setLoadedFor(uid);
  }, [client, recordProfile, setCurrentId]);

  // A change of user starts from nothing: nothing of the previous user stays in memory.
  useEffect(() => {
    if (!authReady) return;
    userRef.current = userId;
    onUserChangeRef.current?.();
    setLoaded(EMPTY);
    setCurrentId(null);
    setPerms(NO_PERMS);
    if (!userId) { setLoadedFor(null); return; }
    void load(userId);
    // The realtime client is handed the user's token before the channel joins: a join sent without it
    // would be answered as for an anonymous caller, and the user's changes would not arrive.
    let live = true;
    let channel: RealtimeChannel | null = null;
    void client.realtime.setAuth().catch(() => {}).then(() => {
      if (!live) return;
      channel = client
        .channel(`me:${userId}`)
        .on('postgres_changes', { event: '*', schema: 'public', table: 'memberships', filter: `user_id=eq.${userId}` },
          () => { void load(userId); })
        .subscribe();
    });
    return () => {
      live = false;
      if (channel) void client.removeChannel(channel);
    };
  }, [authReady, userId, client, load, setCurrentId]);

  const current = useMemo(() => loaded.orgs.find((e) => e.org.id === currentId) ?? null, [loaded.orgs, currentId]);

  useEffect(() => {
    if (!current) { setPerms(NO_PERMS); return; }
    let live = true;
    const roleId = current.role.id;
    const read = current.role.key === 'owner'
      ? settle(client.from('permissions').select('key')).then((r) =>
        r && !r.error ? ((r.data ?? []) as { key: string }[]).map((row) => row.key) : [])
      : settle(client.from('role_permissions').select('permission_key').eq('role_id', roleId)).then((r) =>
        r && !r.error ? ((r.data ?? []) as { permission_key: string }[]).map((row) => row.permission_key) : []);
    void read.then((keys) => { if (live) setPerms({ roleId, keys: new Set(keys) }); });
    return () => { live = false; };
  }, [client, current]);

  const refresh = useCallback(async () => {
    const uid = userRef.current;
    if (uid) await load(uid);
  }, [load]);

  const refreshProfile = useCallback(async () => {
    const uid = userRef.current;
    if (!uid) return;
    const seq = ++profileSeq.current;
    const r = await settle(client.from('profiles').select('*').eq('id', uid).single());
    recordProfile(uid, seq, r && !r.error ? (r.data as Profile) : null);
  }, [client, recordProfile]);

  const switchOrg = useCallback(async (orgId: string) => {
    setCurrentId(orgId);
    const uid = userRef.current;
    if (uid) await settle(client.from('profiles').update({ last_org_id: orgId }).eq('id', uid));
  }, [client, setCurrentId]);

  // Ends this login session at the backend. When the backend cannot be reached the client keeps the
  // session, so the companies stay too and the caller shows the error.
  const signOut = useCallback(async () => {
    const { error } = await client.auth.signOut({ scope: 'local' });
    if (error) throw error;
    setLoaded(EMPTY);
    setCurrentId(null);
  }, [client, setCurrentId]);

  const permsReady = current ? perms.roleId === current.role.id : true;
  const activePerms = current && permsReady ? perms.keys : NO_PERMS.keys;
  const can = useCallback((key: string) => activePerms.has(key), [activePerms]);
  const loading = !authReady || (userId !== null && loadedFor !== userId);

  const value = useMemo<SessionValue>(() => ({
    loading,
    session,
    profile: loaded.profile,
    orgs: loaded.orgs,
    current,
    perms: activePerms,
    permsReady,
    isPlatformAdmin: loaded.isPlatformAdmin,
    can,
    switchOrg,
    refresh,
    refreshProfile,
    signOut,
  }), [loading, session, loaded, current, activePerms, permsReady, can, switchOrg, refresh, refreshProfile, signOut]);

  return <SessionContext.Provider value={value}>{children}</SessionContext.Provider>;
}

export function useSession(): SessionValue {
  const value = useContext(SessionContext);
  if (!value) throw new Error('useSession fuera de SessionProvider');
  return value;
}

export function useOrg(): OrgValue {
  const value = useSession();
  const current = value.current;
  if (!current) throw new Error('Sin empresa activa');
  return { ...value, current, org: current.org, membership: current.membership, role: current.role };
}
