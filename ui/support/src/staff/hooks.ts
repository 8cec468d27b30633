// The data of the staff desk: the inbox of every company's requests (live) and one request's thread
// (live on new messages).
import { useCallback } from 'react';
import { useBackend } from '@ui/foundation/src/backend/BackendProvider';
import {
  loadInbox,
  loadStaffThread,
  subscribeInbox,
  subscribeStaffThread,
  type StaffThread,
} from '../services/tickets';
import type { InboxFilter, StaffTicket } from '../types';
import { useLiveData } from '../useLiveData';

export function useSupportInbox(filter: InboxFilter) {
  const client = useBackend();
  const load = useCallback(() => loadInbox(client, filter), [client, filter]);
  const subscribe = useCallback((onChange: () => void) => subscribeInbox(client, onChange), [client]);
  const { data, error } = useLiveData<StaffTicket[]>(load, subscribe, []);
  return { tickets: data, error };
}

export function useStaffThread(ticketId: string) {
  const client = useBackend();
  const load = useCallback(() => loadStaffThread(client, ticketId), [client, ticketId]);
  const subscribe = useCallback(
    (onChange: () => void) => subscribeStaffThread(client, ticketId, onChange),
    [client, ticketId],
  );
  const { data, error, reload } = useLiveData<StaffThread>(load, subscribe, { ticket: null, messages: [] });
  return { thread: data, error, reload };
}
