// The signed-in user's notifications of one company: the newest 60, marking read, removing, and the
// channel `notif:<user id>:<company id>` that brings new and changed ones.
import type { RealtimeChannel } from '@supabase/supabase-js';
import type { Notification } from '../types';
import type { Backend } from '@ui/foundation/src/backend/service';
import { authorizeRealtime } from './realtime';

export const NOTIFICATIONS_LOADED = 60;

// Null when the list could not be read (the caller keeps what it shows).
export async function loadNotifications(
  client: Backend,
  userId: string,
  orgId: string,
): Promise<Notification[] | null> {
  try {
    const { data, error } = await client
      .from('notifications')
      .select('*')
      .eq('user_id', userId)
      .eq('org_id', orgId)
      .order('created_at', { ascending: false })
      .limit(NOTIFICATIONS_LOADED);
    if (error || !Array.isArray(data)) return null;
    return data as Notification[];
  } catch {
    return null;
  }
}

// One notification, or with no id every unread one of the company, is marked read at `at`.
export async function markNotificationsRead(
  client: Backend,
  userId: string,
  orgId: string,
  at: string,
  id?: string,
): Promise<void> {
  let query = client.from('notifications').update({ read_at: at }).is('read_at', null).eq('user_id', userId);
  query = id ? query.eq('id', id) : query.eq('org_id', orgId);
  try {
    await query;
  } catch {
    /* the list already shows it read */
  }
}

export async function removeNotification(client: Backend, id: string): Promise<void> {
  try {
    await client.from('notifications').delete().eq('id', id);
  } catch {
    /* already gone from the list */
  }
}

export interface NotificationWatch {
  onInsert: (row: Notification) => void;
  onUpdate: (row: Notification) => void;
  // Every time the join is accepted, the first time and after each reconnect.
  onSubscribed: () => void;
}

export function watchNotifications(client: Backend, userId: string, orgId: string, on: NotificationWatch): () => void {
  let channel: RealtimeChannel | null = null;
  let closed = false;
  void authorizeRealtime(client).then(() => {
    if (closed) return;
    const filter = `user_id=eq.${userId}`;
    channel = client
      .channel(`notif:${userId}:${orgId}`, { config: { private: true } })
      .on<Notification>(
        'postgres_changes',
        { event: 'INSERT', schema: 'public', table: 'notifications', filter },
        (payload) => {
          if (payload.new?.id) on.onInsert(payload.new);
        },
      )
      .on<Notification>(
        'postgres_changes',
        { event: 'UPDATE', schema: 'public', table: 'notifications', filter },
        (payload) => {
          if (payload.new?.id) on.onUpdate(payload.new);
        },
      )
      .subscribe((status: string) => {
        if (status === 'SUBSCRIBED' && !closed) on.onSubscribed();
      });
  });
  return () => {
    closed = true;
    if (channel) void client.removeChannel(channel);
  };
}
