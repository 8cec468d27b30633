// The session and the current company: who is signed in, their companies, role and permissions.
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import type { Session } from '@supabase/supabase-js';
import { BackendProvider } from '@ui/foundation/src/backend/BackendProvider';
import type { Backend } from '@ui/foundation/src/backend/service';
import {
  readCompanies,
  readIsPlatformAdmin,
  readPermissionKeys,
  readProfile,
  saveLastCompany,
  signOutHere,
  storedSession,
  watchMemberships,
  watchSession,
} from '../services/session';
import { chooseCurrent } from './companies';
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
  // The backend client; the screens below receive it too (`useBackend`).
  client: Backend;
  // Called whenever the signed-in user changes (including to nobody), before that user's data loads.
  onUserChange?: () => void;
  children: ReactNode;
}

async function settle<T>(query: PromiseLike<T>): Promise<T | null> {
  try {
    return await query;
  } catch {
    return null;
  }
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
    void storedSession(client).then(
      (stored) => {
        if (live) {
          setSession(stored);
          setAuthReady(true);
        }
      },
      () => {
        if (live) {
          setSession(null);
          setAuthReady(true);
        }
      },
    );
    const stop = watchSession(client, (next) => {
      if (live) setSession(next);
    });
    return () => {
      live = false;
      mounted.current = false;
      stop();
    };
  }, [client]);

  const recordProfile = useCallback((uid: string, seq: number, profile: Profile | null) => {
    if (!mounted.current || userRef.current !== uid || seq <= recordedProfile.current) return false;
    recordedProfile.current = seq;
    setLoaded((prev) => ({ ...prev, profile }));
    return true;
  }, []);

  const load = useCallback(
    async (uid: string) => {
      const seq = ++loadSeq.current;
      const pseq = ++profileSeq.current;
      const [profile, companies, admin] = await Promise.all([
        settle(readProfile(client, uid)),
        settle(readCompanies(client, uid)),
        settle(readIsPlatformAdmin(client, uid)),
      ]);
      recordProfile(uid, pseq, profile);
      if (!mounted.current || userRef.current !== uid || seq <= recordedLoad.current) return;
      recordedLoad.current = seq;
      const orgs = companies ?? [];
      const isPlatformAdmin = admin === true;
      setLoaded((prev) => ({ ...prev, orgs, isPlatformAdmin }));
      setCurrentId(chooseCurrent(orgs, currentRef.current, profile?.last_org_id ?? null));
      setLoadedFor(uid);
    },
    [client, recordProfile, setCurrentId],
  );

  // A change of user starts from nothing: nothing of the previous user stays in memory.
  useEffect(() => {
    if (!authReady) return;
    userRef.current = userId;
    onUserChangeRef.current?.();
    setLoaded(EMPTY);
    setCurrentId(null);
    setPerms(NO_PERMS);
    if (!userId) {
      setLoadedFor(null);
      return;
    }
    void load(userId);
    return watchMemberships(client, userId, () => {
      void load(userId);
    });
  }, [authReady, userId, client, load, setCurrentId]);

  const current = useMemo(() => loaded.orgs.find((e) => e.org.id === currentId) ?? null, [loaded.orgs, currentId]);

  useEffect(() => {
    if (!current) {
      setPerms(NO_PERMS);
      return;
    }
    let live = true;
    const roleId = current.role.id;
    void settle(readPermissionKeys(client, current.role)).then((keys) => {
      if (live) setPerms({ roleId, keys: new Set(keys ?? []) });
    });
    return () => {
      live = false;
    };
  }, [client, current]);

  const refresh = useCallback(async () => {
    const uid = userRef.current;
    if (uid) await load(uid);
  }, [load]);

  const refreshProfile = useCallback(async () => {
    const uid = userRef.current;
    if (!uid) return;
    const seq = ++profileSeq.current;
    recordProfile(uid, seq, await settle(readProfile(client, uid)));
  }, [client, recordProfile]);

  const switchOrg = useCallback(
    async (orgId: string) => {
      setCurrentId(orgId);
      const uid = userRef.current;
      if (uid) await settle(saveLastCompany(client, uid, orgId));
    },
    [client, setCurrentId],
  );

  // Ends this login session at the backend. When the backend cannot be reached the client keeps the
  // session, so the companies stay too and the caller shows the error.
  const signOut = useCallback(async () => {
    await signOutHere(client);
    setLoaded(EMPTY);
    setCurrentId(null);
  }, [client, setCurrentId]);

  const permsReady = current ? perms.roleId === current.role.id : true;
  const activePerms = current && permsReady ? perms.keys : NO_PERMS.keys;
  const can = useCallback((key: string) => activePerms.has(key), [activePerms]);
  const loading = !authReady || (userId !== null && loadedFor !== userId);

  const value = useMemo<SessionValue>(
    () => ({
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
    }),
    [loading, session, loaded, current, activePerms, permsReady, can, switchOrg, refresh, refreshProfile, signOut],
  );

  return (
    <BackendProvider client={client}>
      <SessionContext.Provider value={value}>{children}</SessionContext.Provider>
    </BackendProvider>
  );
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
