// The guests in the waiting room during a call, each announced once with an admit action.
import { friendlyError } from '@ui/foundation/src/backend/errors';
import { useEffect, useRef } from 'react';
import { useBackend } from '@ui/foundation/src/backend/BackendProvider';
import { useFeedback } from '@ui/foundation/src/feedback';
import { decideGuest, useGuestLink } from '@ui/meetings/src';

// The guests waiting to be let in (the host's badge). Each newly waiting guest is announced once
// per call view with a toast that admits them; nothing is loaded unless enabled (the host).
export function useWaitingGuests(meetingId: string, enabled: boolean): number {
  const client = useBackend();
  const { toast } = useFeedback();
  const { guests } = useGuestLink(meetingId, enabled);
  const announced = useRef(new Set<string>());
  const waiting = enabled ? guests.filter((g) => g.status === 'waiting') : [];

  useEffect(() => {
    if (!enabled) return;
    for (const guest of guests) {
      if (guest.status !== 'waiting' || announced.current.has(guest.id)) continue;
      announced.current.add(guest.id);
      toast(`${guest.display_name} (invitado externo) quiere entrar`, 'info', {
        label: 'Admitir',
        run: () => {
          decideGuest(client, meetingId, guest, 'admit').catch((error: unknown) =>
            toast(friendlyError(error), 'danger'),
          );
        },
      });
    }
  }, [guests, enabled, client, meetingId, toast]);

  return waiting.length;
}
