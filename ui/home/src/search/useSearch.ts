// The palette's search while it is open: waits for quiet typing, asks the backend for conversations
// and messages, takes people from the loaded directory, and drops answers a newer search replaced.
import { useEffect, useState } from 'react';
import type { Backend } from '@ui/foundation/src/backend/service';
import { searchConversations, searchMessages } from '../services/search';
import {
  backendQuery,
  matchPeople,
  MIN_QUERY,
  rankResults,
  SEARCH_DELAY_MS,
  type FoundConversation,
  type FoundMessage,
  type SearchPerson,
  type SearchResult,
} from './results';

export interface SearchState {
  results: SearchResult[];
  pending: boolean;
  // The query the results belong to (trimmed), null before any search settled.
  settled: string | null;
}

const IDLE: SearchState = { results: [], pending: false, settled: null };

export function useSearch(
  client: Backend,
  open: boolean,
  query: string,
  orgId: string,
  userId: string | null,
  people: readonly SearchPerson[],
): SearchState {
  const [state, setState] = useState<SearchState>(IDLE);
  useEffect(() => {
    const trimmed = query.trim();
    if (!open || trimmed.length < MIN_QUERY) {
      setState(IDLE);
      return;
    }
    let cancelled = false;
    setState((s) => ({ ...s, pending: true }));
    const timer = setTimeout(() => {
      const q = backendQuery(trimmed);
      // A failed read of one kind counts as no results of that kind.
      const none = () => [] as never[];
      void Promise.all([
        searchConversations(client, orgId, q).catch(none) as Promise<FoundConversation[]>,
        searchMessages(client, orgId, q).catch(none) as Promise<FoundMessage[]>,
      ]).then(([conversations, messages]) => {
        if (cancelled) return;
        const found = matchPeople(people, trimmed, userId);
        setState({ results: rankResults(found, conversations, messages), pending: false, settled: trimmed });
      });
    }, SEARCH_DELAY_MS);
    return () => {
      cancelled = true;
      clearTimeout(timer);
    };
  }, [client, open, query, orgId, userId, people]);
  return state;
}
