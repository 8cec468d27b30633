// The data of the company's support screens: the list and one thread, each reloaded from the backend
// on every change its channel reports while it is open.
import { useCallback } from 'react';
import { useBackend } from '@ui/foundation/src/backend/BackendProvider';
import { listTickets, loadThread, subscribeThread, subscribeTickets, type Thread } from '../services/tickets';
import type { SupportTicket } from '../types';
import { useLiveData } from '../useLiveData';

export function useSupportTickets(orgId: string) {
  const client = useBackend();
  const load = useCallback(() => listTickets(client, orgId), [client, orgId]);
  const subscribe = useCallback((onChange: () => void) => subscribeTickets(client, orgId, onChange), [client, orgId]);
  const { data, error } = useLiveData<SupportTicket[]>(load, subscribe, []);
  return { tickets: data, error };
}

// One request and its messages; `thread.ticket` is null when the request is missing or hidden.
export function useSupportThread(ticketId: string) {
  const client = useBackend();
  const load = useCallback(() => loadThread(client, ticketId), [client, ticketId]);
  const subscribe = useCallback(
    (onChange: () => void) => subscribeThread(client, ticketId, onChange),
    [client, ticketId],
  );
  const { data, error, reload } = useLiveData<Thread>(load, subscribe, { ticket: null, messages: [] });
  return { thread: data, error, reload };
}
