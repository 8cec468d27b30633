// The data of the company's support screens: the list and one thread, each reloaded from the backend
// on every change its channel reports while it is open.
import { useCallback, useEffect, useRef, useState } from 'react';
import { useBackend } from '@ui/foundation/src/backend/BackendProvider';
import { friendlyError } from '@ui/foundation/src/backend/errors';
import { listTickets, loadThread, subscribeThread, subscribeTickets, type Thread } from '../services/tickets';
import type { SupportTicket } from '../types';

// Answers that arrive after a newer load started are dropped, so the newest load always wins.
function useLatest() {
  const serial = useRef(0);
  return useCallback(() => {
    const mine = ++serial.current;
    return () => mine === serial.current;
  }, []);
}

export interface TicketsValue {
  tickets: SupportTicket[] | null;
  error: string | null;
  reload: () => Promise<void>;
}

export function useSupportTickets(orgId: string): TicketsValue {
  const client = useBackend();
  const latest = useLatest();
  const [tickets, setTickets] = useState<SupportTicket[] | null>(null);
  const [error, setError] = useState<string | null>(null);

  const reload = useCallback(async () => {
    const current = latest();
    try {
      const rows = await listTickets(client, orgId);
      if (!current()) return;
      setTickets(rows);
      setError(null);
    } catch (e) {
      if (!current()) return;
      setError(friendlyError(e));
      setTickets((old) => old ?? []);
    }
  }, [client, orgId, latest]);

  useEffect(() => {
    void reload();
    return subscribeTickets(client, orgId, () => void reload());
  }, [client, orgId, reload]);

  return { tickets, error, reload };
}

export interface ThreadValue {
  thread: Thread | null;
  error: string | null;
  reload: () => Promise<void>;
}

// One request and its messages; `thread.ticket` is null when the request is missing or hidden.
export function useSupportThread(ticketId: string): ThreadValue {
  const client = useBackend();
  const latest = useLatest();
  const [thread, setThread] = useState<Thread | null>(null);
  const [error, setError] = useState<string | null>(null);

  const reload = useCallback(async () => {
    const current = latest();
    try {
      const loaded = await loadThread(client, ticketId);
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
    return subscribeThread(client, ticketId, () => void reload());
  }, [client, ticketId, reload]);

  return { thread, error, reload };
}
