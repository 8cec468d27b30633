// The directory of the current company with everybody's shown presence, kept current through the
// company's change feeds and presence channel.
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { useBackend } from '@ui/foundation/src/backend/BackendProvider';
import { useSession } from '@ui/frame/src/session/SessionProvider';
import type { DirectoryPerson, LiveMap, PresenceState } from './types';
import type { Backend } from '@ui/foundation/src/backend/service';
import { loadDirectory, watchDirectory, type ProfilePatch } from './services/directory';
import { openPresence } from './services/presence';
import { effectivePresence } from './presence/effective';
import { systemIdleSeconds } from './presence/idle';
import { PresenceLoop } from './presence/loop';

export const FOCUS_RELOAD_GAP_MS = 30_000;

export interface PeopleValue {
  people: DirectoryPerson[];
  byId: ReadonlyMap<string, DirectoryPerson>;
  reload: () => Promise<void>;
  loading: boolean;
}

const PeopleContext = createContext<PeopleValue | null>(null);
// The signed-in user the directory was loaded for (the picker leaves them out).
const SelfContext = createContext<string | null>(null);
const OUTSIDE: PeopleValue = { people: [], byId: new Map(), reload: async () => {}, loading: true };

export function usePeople(): PeopleValue {
  return useContext(PeopleContext) ?? OUTSIDE;
}

export function useDirectorySelf(): string | null {
  return useContext(SelfContext);
}

interface CompanyPeopleProps {
  client: Backend;
  orgId: string | null;
  userId: string | null;
  children: ReactNode;
  idleSeconds?: () => Promise<number>;
}

// The directory of one company for one user; `PeopleProvider` feeds it from the session.
export function CompanyPeople({
  client,
  orgId,
  userId,
  children,
  idleSeconds = systemIdleSeconds,
}: CompanyPeopleProps) {
  const [loaded, setLoaded] = useState<DirectoryPerson[]>([]);
  const [loading, setLoading] = useState(true);
  const [live, setLive] = useState<LiveMap>(() => new Map());
  const companyRef = useRef(orgId);
  companyRef.current = orgId;
  const idleRef = useRef(idleSeconds);
  idleRef.current = idleSeconds;

  // A load that fails keeps the list shown; one finishing for a company no longer current is dropped.
  const reload = useCallback(async () => {
    const org = companyRef.current;
    if (!org) return;
    const people = await loadDirectory(client, org);
    if (companyRef.current !== org) return;
    if (people) setLoaded(people);
    setLoading(false);
  }, [client]);

  useEffect(() => {
    setLoaded([]);
    setLoading(true);
    if (!orgId) return;
    void reload();
    const patch = (row: ProfilePatch) =>
      setLoaded((list) => {
        if (!list.some((p) => p.id === row.id)) return list;
        return list.map((p) =>
          p.id !== row.id
            ? p
            : {
                ...p,
                full_name: row.full_name ?? '',
                avatar_path: row.avatar_path ?? null,
                manual_presence: row.presence ?? null,
                status_text: row.status_text ?? null,
              },
        );
      });
    const stop = watchDirectory(client, orgId, {
      onProfile: patch,
      onMembershipChange: () => {
        void reload();
      },
    });
    let lastFocusReload = Date.now();
    const onFocus = () => {
      if (Date.now() - lastFocusReload <= FOCUS_RELOAD_GAP_MS) return;
      lastFocusReload = Date.now();
      void reload();
    };
    window.addEventListener('focus', onFocus);
    return () => {
      stop();
      window.removeEventListener('focus', onFocus);
    };
  }, [client, orgId, reload]);

  useEffect(() => {
    if (!orgId || !userId) return;
    const loop = new PresenceLoop({
      ownId: userId,
      open: (events) => openPresence(client, orgId, userId, events),
      idleSeconds: () => idleRef.current(),
      onLive: setLive,
    });
    loop.start();
    return () => loop.stop();
  }, [client, orgId, userId]);

  const value = useMemo<PeopleValue>(() => {
    const people = loaded.map((p) => ({ ...p, presence: effectivePresence(p.manual_presence, live.get(p.id)) }));
    return { people, byId: new Map(people.map((p) => [p.id, p])), reload, loading };
  }, [loaded, live, reload, loading]);

  return (
    <PeopleContext.Provider value={value}>
      <SelfContext.Provider value={userId}>{children}</SelfContext.Provider>
    </PeopleContext.Provider>
  );
}

// The shown presence of a user the directory lists; what the frame's user menu shows for its user.
export function useLivePresence(userId: string | undefined): PresenceState | null {
  const { byId } = usePeople();
  return userId ? (byId.get(userId)?.presence ?? null) : null;
}

export function PeopleProvider({ children }: { children: ReactNode }) {
  const client = useBackend();
  const { session, current } = useSession();
  return (
    <CompanyPeople client={client} orgId={current?.org.id ?? null} userId={session?.user?.id ?? null}>
      {children}
    </CompanyPeople>
  );
}
