// The company's presence channel `org:<company id>`: private (the backend admits active members
// only), keyed by the signed-in user's id.
import type { RealtimeChannel } from '@supabase/supabase-js';
import type { PresenceMeta } from '../types';
import type { Backend } from '@ui/foundation/src/backend/service';
import { authorizeRealtime } from './realtime';

export type PresenceSnapshot = Record<string, PresenceMeta[]>;

export interface PresenceEvents {
  onJoin: (key: string) => void;
  onSync: (state: PresenceSnapshot) => void;
  // Every time the join is accepted, the first time and after each reconnect.
  onSubscribed: () => void;
}

export interface PresenceChannel {
  track: (meta: PresenceMeta) => void;
  close: () => void;
}

export function openPresence(client: Backend, orgId: string, userId: string, on: PresenceEvents): PresenceChannel {
  let channel: RealtimeChannel | null = null;
  let closed = false;
  void authorizeRealtime(client).then(() => {
    if (closed) return;
    const ch = client.channel(`org:${orgId}`, { config: { private: true, presence: { key: userId } } });
    channel = ch;
    ch.on('presence', { event: 'join' }, ({ key }: { key: string }) => on.onJoin(key))
      .on('presence', { event: 'sync' }, () => on.onSync(ch.presenceState() as unknown as PresenceSnapshot))
      .subscribe((status: string) => {
        if (status === 'SUBSCRIBED' && !closed) on.onSubscribed();
      });
  });
  return {
    track(meta) {
      // A presence that did not go out is sent again on the next re-subscription (onSubscribed).
      if (channel && !closed) void channel.track({ ...meta }).catch(() => {});
    },
    close() {
      closed = true;
      if (channel) void client.removeChannel(channel);
    },
  };
}
