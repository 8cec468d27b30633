// The call's participants panel, with the host's mute and remove actions.
import { Crown, MicOff, Monitor, UserMinus } from 'lucide-react';
import { Track, type Participant, type RemoteParticipant } from 'livekit-client';
import { useRoomContext } from '@livekit/components-react';
import { useBackend } from '@ui/foundation/src/backend/BackendProvider';
import { friendlyError } from '@ui/foundation/src/backend/errors';
import { useFeedback } from '@ui/foundation/src/feedback';
import { IconButton, cx } from '@ui/foundation/src/kit';
import { ConnectionBars } from '../stage/ConnectionBars';
import { participantName } from '../stage/ParticipantTile';
import { muteInCall, removeFromCall } from './hostControls';
import { parseMeta } from './participantMeta';
import { useRoomParticipants } from './useRoomParticipants';
import { VolumeSlider } from './VolumeSlider';

// Who is in the call; the host may also mute and remove the others.
export function ParticipantsPanel({ meetingId, isHost }: { meetingId: string; isHost: boolean }) {
  const room = useRoomContext();
  const participants = useRoomParticipants(room);
  return (
    <ul className="space-y-1 p-2" aria-label="Participantes">
      {participants.map((p) => (
        <ParticipantRow key={p.identity} participant={p} meetingId={meetingId} isHost={isHost} />
      ))}
    </ul>
  );
}

function ParticipantRow({
  participant,
  meetingId,
  isHost,
}: {
  participant: Participant;
  meetingId: string;
  isHost: boolean;
}) {
  const client = useBackend();
  const { toast, confirm } = useFeedback();
  const meta = parseMeta(participant.metadata);
  const mic = participant.getTrackPublication(Track.Source.Microphone);
  const sharing = !!participant.getTrackPublication(Track.Source.ScreenShare);
  const name = participantName(participant);
  const micOff = !mic || mic.isMuted;
  const hostActions = isHost && !participant.isLocal;

  const mute = async () => {
    if (!mic) return;
    try {
      await muteInCall(client, meetingId, participant.identity, mic.trackSid);
      toast(`${name} silenciado`);
    } catch (error) {
      toast(friendlyError(error), 'danger');
    }
  };

  const remove = async () => {
    const yes = await confirm({
      title: 'Quitar de la llamada',
      text: `${name} saldrá de la llamada. Podrá volver a entrar si sigue invitado.`,
      confirmLabel: 'Quitar',
      danger: true,
    });
    if (!yes) return;
    try {
      await removeFromCall(client, meetingId, participant.identity);
      toast(`${name} salió de la llamada`);
    } catch (error) {
      toast(friendlyError(error), 'danger');
    }
  };

  return (
    <li
      data-participant={participant.identity}
      data-speaking={participant.isSpeaking || undefined}
      className={cx('rounded-lg px-2 py-2', participant.isSpeaking && 'bg-emerald/15')}
    >
      <div className="flex items-center gap-2 text-sm text-white">
        <span className="min-w-0 flex-1 truncate">
          {name}
          {participant.isLocal && ' (tú)'}
        </span>
        {sharing && <Monitor size={14} role="img" aria-label="Compartiendo pantalla" />}
        {meta.host && <Crown size={14} className="text-amber-400" role="img" aria-label="Anfitrión" />}
        {meta.guest && (
          <span className="rounded bg-white/10 px-1.5 py-0.5 text-[10px] font-semibold uppercase text-chrome-text">
            Externo
          </span>
        )}
        <ConnectionBars participant={participant} />
        {micOff && <MicOff size={14} className="text-danger" role="img" aria-label="Micrófono apagado" />}
        {hostActions && mic && !mic.isMuted && (
          <IconButton
            label={`Silenciar a ${name}`}
            onClick={mute}
            className="h-7 w-7 text-chrome-text hover:bg-white/10 hover:text-white"
          >
            <MicOff size={14} aria-hidden="true" />
          </IconButton>
        )}
        {hostActions && (
          <IconButton
            label={`Quitar a ${name}`}
            onClick={remove}
            className="h-7 w-7 text-chrome-text hover:bg-white/10 hover:text-white"
          >
            <UserMinus size={14} aria-hidden="true" />
          </IconButton>
        )}
      </div>
      {!participant.isLocal && (
        <div className="mt-1.5">
          <VolumeSlider participant={participant as RemoteParticipant} />
        </div>
      )}
    </li>
  );
}
