// The signed-in user's notifications of the current company: the newest loaded, every one that
// arrives since, read marks and removal.
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { useBackend } from '@ui/foundation/src/backend/BackendProvider';
import { useSession } from '@ui/frame/src/session/SessionProvider';
import type { Notification } from '../types';
import type { Backend } from '@ui/foundation/src/backend/service';
import {
  loadNotifications,
  markNotificationsRead,
  removeNotification,
  watchNotifications,
} from '../services/notifications';
import { notifyDesktop as defaultNotifyDesktop } from './notifyDesktop';

export interface NotificationsValue {
  items: Notification[];
  unread: number;
  markRead: (id?: string) => Promise<void>;
  remove: (id: string) => Promise<void>;
  reload: () => Promise<void>;
}

const NotificationsContext = createContext<NotificationsValue | null>(null);
const OUTSIDE: NotificationsValue = {
  items: [],
  unread: 0,
  markRead: async () => {},
  remove: async () => {},
  reload: async () => {},
};

export function useNotifications(): NotificationsValue {
  return useContext(NotificationsContext) ?? OUTSIDE;
}

const newestFirst = (a: Notification, b: Notification) =>
  a.created_at < b.created_at ? 1 : a.created_at > b.created_at ? -1 : 0;

interface CompanyNotificationsProps {
  client: Backend;
  userId: string | null;
  orgId: string | null;
  // The user's chosen presence: with `dnd`, new notifications raise no desktop notification.
  chosenPresence: string | null;
  children: ReactNode;
  notifyDesktop?: (title: string, body: string | null) => Promise<void>;
}

export function CompanyNotifications({
  client,
  userId,
  orgId,
  chosenPresence,
  children,
  notifyDesktop = defaultNotifyDesktop,
}: CompanyNotificationsProps) {
  const [items, setItems] = useState<Notification[]>([]);
  const scope = userId && orgId ? `${userId}:${orgId}` : null;
  const scopeRef = useRef(scope);
  scopeRef.current = scope;
  const presenceRef = useRef(chosenPresence);
  presenceRef.current = chosenPresence;
  const notifyRef = useRef(notifyDesktop);
  notifyRef.current = notifyDesktop;
  // Rows that arrived while a load was on its way; a load that finishes later keeps them.
  const arrived = useRef<Notification[]>([]);
  const loadsInFlight = useRef(0);

  // A failed load keeps the list shown; a load finishing for another user or company is dropped.
  const reload = useCallback(async () => {
    const current = scopeRef.current;
    if (!userId || !orgId || current !== `${userId}:${orgId}`) return;
    loadsInFlight.current += 1;
    let rows: Notification[] | null;
    try {
      rows = await loadNotifications(client, userId, orgId);
    } finally {
      loadsInFlight.current -= 1;
    }
    if (scopeRef.current !== current) return;
    const extra = arrived.current;
    if (loadsInFlight.current === 0) arrived.current = [];
    if (!rows) return;
    const loaded = rows;
    setItems(() => {
      const ids = new Set(loaded.map((r) => r.id));
      return [...extra.filter((r) => !ids.has(r.id)), ...loaded].sort(newestFirst);
    });
  }, [client, userId, orgId]);

  useEffect(() => {
    setItems([]);
    arrived.current = [];
    if (!userId || !orgId) return;
    void reload();
    return watchNotifications(client, userId, orgId, {
      onInsert: (row) => {
        if (row.org_id !== orgId) return;
        if (loadsInFlight.current > 0) arrived.current.push(row);
        setItems((list) => [row, ...list.filter((n) => n.id !== row.id)]);
        if (presenceRef.current !== 'dnd') void notifyRef.current(row.title, row.body ?? null);
      },
      onUpdate: (row) => {
        setItems((list) => (list.some((n) => n.id === row.id) ? list.map((n) => (n.id === row.id ? row : n)) : list));
      },
      // Whatever was inserted while the channel was away is picked up by loading again.
      onSubscribed: () => {
        void reload();
      },
    });
  }, [client, userId, orgId, reload]);

  const markRead = useCallback(
    async (id?: string) => {
      if (!userId || !orgId) return;
      const at = new Date().toISOString();
      setItems((list) =>
        list.map((n) => ((id === undefined || n.id === id) && !n.read_at ? { ...n, read_at: at } : n)),
      );
      await markNotificationsRead(client, userId, orgId, at, id);
    },
    [client, userId, orgId],
  );

  const remove = useCallback(
    async (id: string) => {
      setItems((list) => list.filter((n) => n.id !== id));
      await removeNotification(client, id);
    },
    [client],
  );

  const value = useMemo<NotificationsValue>(
    () => ({
      items,
      unread: items.filter((n) => !n.read_at).length,
      markRead,
      remove,
      reload,
    }),
    [items, markRead, remove, reload],
  );

  return <NotificationsContext.Provider value={value}>{children}</NotificationsContext.Provider>;
}

export function NotificationsProvider({ children }: { children: ReactNode }) {
  const client = useBackend();
  const { session, current, profile } = useSession();
  return (
    <CompanyNotifications
      client={client}
      userId={session?.user?.id ?? null}
      orgId={current?.org.id ?? null}
      chosenPresence={profile?.presence ?? null}
    >
      {children}
    </CompanyNotifications>
  );
}
