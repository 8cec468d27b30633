// The user's conversations of the company for the chat's sidebar: loaded with the company, reloaded
// 300 ms after the `convlist:` feed (and each of its joins) or a `kavix:read`/`kavix:convs` event; a
// failed load is a failure, tried again by itself until the backend answers.
import { useCallback, useEffect, useRef, useState } from 'react';
import type { Backend } from '@ui/foundation/src/backend/service';
import { subscribeConversationList } from './services/channels';
import { loadConversations } from './services/conversations';
import type { ConversationSummary } from './types';
import { CONVS_EVENT, READ_EVENT } from './useUnreadCount';

export const LIST_DEBOUNCE_MS = 300;
export const LIST_RETRY_MS = 3000;

export function useConversationList(client: Backend, orgId: string) {
  // null until the first load of the company answered.
  const [rows, setRows] = useState<ConversationSummary[] | null>(null);
  const [failure, setFailure] = useState<unknown>(null);
  const wanted = useRef<string | null>(null);
  const retry = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  const reload = useCallback(async () => {
    clearTimeout(retry.current);
    try {
      const got = await loadConversations(client, orgId);
      if (wanted.current !== orgId) return;
      setRows(got);
      setFailure(null);
    } catch (error) {
      if (wanted.current !== orgId) return;
      setFailure(error);
      retry.current = setTimeout(() => void reloadRef.current(), LIST_RETRY_MS);
    }
  }, [client, orgId]);
  const reloadRef = useRef(reload);
  reloadRef.current = reload;

  useEffect(() => {
    wanted.current = orgId;
    setRows(null);
    setFailure(null);
    void reload();
    let timer: ReturnType<typeof setTimeout> | undefined;
    const later = () => {
      if (timer) clearTimeout(timer);
      timer = setTimeout(() => {
        void reload();
      }, LIST_DEBOUNCE_MS);
    };
    const close = subscribeConversationList(client, orgId, later);
    window.addEventListener(READ_EVENT, later);
    window.addEventListener(CONVS_EVENT, later);
    return () => {
      wanted.current = null;
      if (timer) clearTimeout(timer);
      clearTimeout(retry.current);
      close();
      window.removeEventListener(READ_EVENT, later);
      window.removeEventListener(CONVS_EVENT, later);
    };
  }, [client, orgId, reload]);

  return { rows, failure, reload };
}
