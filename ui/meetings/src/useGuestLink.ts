// A meeting's guest link and guests, loaded and kept current.
import { useCallback, useEffect, useRef, useState } from 'react';
import { useBackend } from '@ui/foundation/src/backend/BackendProvider';
import { loadGuestState, subscribeGuests } from './services/guests';
import type { GuestLink, MeetingGuest } from './types';

export const GUEST_RELOAD_MS = 30_000;

export interface GuestLinkValue {
  link: GuestLink | null;
  guests: MeetingGuest[];
  loaded: boolean;
  reload: () => Promise<void>;
}

// The meeting's guest link and guests, kept current by the meeting's channel and a reload every
// 30 s while enabled. A load that finishes after the meeting changed is dropped.
export function useGuestLink(meetingId: string, enabled = true): GuestLinkValue {
  const client = useBackend();
  const [state, setState] = useState<{ meetingId: string; link: GuestLink | null; guests: MeetingGuest[] } | null>(
    null,
  );
  const current = useRef(meetingId);
  current.current = meetingId;

  const reload = useCallback(async () => {
    const next = await loadGuestState(client, meetingId);
    if (current.current === meetingId) setState({ meetingId, ...next });
  }, [client, meetingId]);

  useEffect(() => {
    if (!enabled) return;
    void reload();
    const unsubscribe = subscribeGuests(client, meetingId, () => void reload());
    const timer = setInterval(() => void reload(), GUEST_RELOAD_MS);
    return () => {
      unsubscribe();
      clearInterval(timer);
    };
  }, [client, meetingId, enabled, reload]);

  const mine = state && state.meetingId === meetingId ? state : null;
  return { link: mine?.link ?? null, guests: mine?.guests ?? [], loaded: mine !== null, reload };
}
