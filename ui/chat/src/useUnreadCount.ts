// The rail's badge: unread messages of the current company, kept current by the `unread:` feed and
// by every read marking of the conversation view.
import { useEffect, useRef, useState } from 'react';
import { useBackend } from '@ui/foundation/src/backend/BackendProvider';
import type { Backend } from '@ui/foundation/src/backend/service';
import { useSession } from '@ui/frame/src/session/SessionProvider';
import { subscribeUnread } from './services/channels';
import { loadConversations } from './services/conversations';
import { unreadTotal } from './logic/unread';

export const UNREAD_DEBOUNCE_MS = 400;
export const READ_EVENT = 'kavix:read';
export const CONVS_EVENT = 'kavix:convs';

export function useUnreadCount(): number {
  const client = useBackend();
  const { current, session } = useSession();
  return useUnreadCountOf(client, current?.org.id ?? null, session?.user.id ?? null);
}

// The same for an explicit client, company and user; without a company the last value stays.
export function useUnreadCountOf(client: Backend, orgId: string | null, userId: string | null): number {
  const [count, setCount] = useState(0);
  const wanted = useRef<string | null>(null);

  useEffect(() => {
    if (!orgId) return;
    wanted.current = orgId;
    const load = () => {
      loadConversations(client, orgId).then(
        (rows) => {
          if (wanted.current === orgId) setCount(unreadTotal(rows));
        },
        () => {
          // The badge keeps its last value; the next event or join of the feed loads it again.
        },
      );
    };
    load();
    if (!userId)
      return () => {
        wanted.current = null;
      };
    let timer: ReturnType<typeof setTimeout> | undefined;
    const later = () => {
      if (timer) clearTimeout(timer);
      timer = setTimeout(load, UNREAD_DEBOUNCE_MS);
    };
    const close = subscribeUnread(client, orgId, userId, later);
    window.addEventListener(READ_EVENT, load);
    return () => {
      wanted.current = null;
      if (timer) clearTimeout(timer);
      close();
      window.removeEventListener(READ_EVENT, load);
    };
  }, [client, orgId, userId]);

  return count;
}
