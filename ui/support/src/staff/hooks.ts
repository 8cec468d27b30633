// The data of the staff desk: the inbox of every company's requests (live) and one request's thread
// (live on new messages).
import { useCallback, useEffect, useRef, useState } from 'react';
import { useBackend } from '@ui/foundation/src/backend/BackendProvider';
import { friendlyError } from '@ui/foundation/src/backend/errors';
import {
  loadInbox,
  loadStaffThread,
  subscribeInbox,
  subscribeStaffThread,
  type StaffThread,
} from '../services/tickets';
import type { InboxFilter, StaffTicket } from '../types';

function useLatest() {
  const serial = useRef(0);
  return useCallback(() => {
    const mine = ++serial.current;
    return () => mine === serial.current;
  }, []);
}

export interface InboxValue {
  tickets: StaffTicket[] | null;
  error: string | null;
}

export function useSupportInbox(filter: InboxFilter): InboxValue {
  const client = useBackend();
  const latest = useLatest();
  const [tickets, setTickets] = useState<StaffTicket[] | null>(null);
  const [error, setError] = useState<string | null>(null);

  const reload = useCallback(async () => {
    const current = latest();
    try {
      const rows = await loadInbox(client, filter);
      if (!current()) return;
      setTickets(rows);
      setError(null);
    } catch (e) {
      if (!current()) return;
      setError(friendlyError(e));
      setTickets((old) => old ?? []);
    }
  }, [client, filter, latest]);

  useEffect(() => {
    void reload();
  }, [reload]);

  useEffect(() => subscribeInbox(client, () => void reload()), [client, reload]);

  return { tickets, error };
}

export interface StaffThreadValue {
  thread: StaffThread | null;
  error: string | null;
  reload: () => Promise<void>;
}

export function useStaffThread(ticketId: string): StaffThreadValue {
  const client = useBackend();
  const latest = useLatest();
  const [thread, setThread] = useState<StaffThread | null>(null);
  const [error, setError] = useState<string | null>(null);

  const reload = useCallback(async () => {
    const current = latest();
    try {
      const loaded = await loadStaffThread(client, ticketId);
      if (!current()) return;
      setThread(loaded);
      setError(null);
    } catch (e) {
      if (!current()) return;
      setError(friendlyError(e));
      setThread((old) => old ?? { ticket: null, messages: [] });
    }
  }, [client, ticketId, latest]);

  useEffect(() => {
    setThread(null);
    void reload();
    return subscribeStaffThread(client, ticketId, () => void reload());
  }, [client, ticketId, reload]);

  return { thread, error, reload };
}
