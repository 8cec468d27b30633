// The host's button that ends the meeting for everyone, after asking.
import { useState } from 'react';
import { PhoneOff } from 'lucide-react';
import { useRoomContext } from '@livekit/components-react';
import { useBackend } from '@ui/foundation/src/backend/BackendProvider';
import { useFeedback } from '@ui/foundation/src/feedback';
import { endForAll } from './hostControls';

export interface EndForAllButtonProps {
  meetingId: string;
  // Called before the room is ended, so that its own disconnect is not reported as a loss.
  onBeforeDisconnect: () => void;
  onEnded: () => void;
  // Called when ending failed and the call goes on (the caller forgets it was leaving).
  onFailed?: () => void;
}

// The host's "Finalizar para todos": ends the meeting at the token service, then leaves.
export function EndForAllButton({ meetingId, onBeforeDisconnect, onEnded, onFailed }: EndForAllButtonProps) {
  const room = useRoomContext();
  const client = useBackend();
  const { confirm, toast } = useFeedback();
  const [busy, setBusy] = useState(false);

  const end = async () => {
    const yes = await confirm({
      title: 'Finalizar para todos',
      text: 'La llamada terminará para todos los participantes.',
      confirmLabel: 'Finalizar',
      danger: true,
    });
    if (!yes) return;
    setBusy(true);
    onBeforeDisconnect();
    try {
      await endForAll(client, meetingId);
      await room.disconnect();
    } catch (error) {
      setBusy(false);
      onFailed?.();
      toast(error instanceof Error ? error.message : String(error), 'danger');
      return;
    }
    onEnded();
  };

  return (
    <button
      type="button"
      onClick={end}
      disabled={busy}
      className="inline-flex h-11 items-center gap-2 rounded-full border border-danger px-4 text-sm font-semibold text-danger transition-colors hover:bg-danger/10 disabled:opacity-55"
    >
      <PhoneOff size={16} aria-hidden="true" />
      Finalizar para todos
    </button>
  );
}
