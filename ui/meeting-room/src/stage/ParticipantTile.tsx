// One participant's tile: video or avatar, name, microphone and connection.
import { MicOff, Monitor, Pin, PinOff } from 'lucide-react';
import { ParticipantEvent, Track } from 'livekit-client';
import { VideoTrack, isTrackReference, type TrackReferenceOrPlaceholder } from '@livekit/components-react';
import { Avatar, cx } from '@ui/foundation/src/kit';
import { ConnectionBars } from './ConnectionBars';
import { useEvents } from './useEvents';

export interface ParticipantTileProps {
  trackRef: TrackReferenceOrPlaceholder;
  pinned?: boolean;
  onPin?: () => void;
  compact?: boolean;
  className?: string;
  style?: React.CSSProperties;
}

const TILE_EVENTS = [
  ParticipantEvent.IsSpeakingChanged,
  ParticipantEvent.TrackMuted,
  ParticipantEvent.TrackUnmuted,
  ParticipantEvent.TrackSubscribed,
  ParticipantEvent.TrackUnsubscribed,
  ParticipantEvent.TrackPublished,
  ParticipantEvent.TrackUnpublished,
  ParticipantEvent.LocalTrackPublished,
  ParticipantEvent.LocalTrackUnpublished,
  ParticipantEvent.ParticipantNameChanged,
];

export function participantName(participant: { name?: string | undefined }): string {
  return participant.name || 'Participante';
}

export function ParticipantTile({
  trackRef,
  pinned = false,
  onPin,
  compact = false,
  className,
  style,
}: ParticipantTileProps) {
  const { participant, source } = trackRef;
  useEvents(participant, TILE_EVENTS);
  const name = participantName(participant);
  const isShare = source === Track.Source.ScreenShare;
  const speaking = !isShare && participant.isSpeaking;
  const publication = isTrackReference(trackRef) ? trackRef.publication : undefined;
  const playable =
    isTrackReference(trackRef) &&
    !!publication?.track &&
    !publication.isMuted &&
    (participant.isLocal || publication.isSubscribed);
  const micMuted = !isShare && !!participant.getTrackPublication(Track.Source.Microphone)?.isMuted;
  const pinLabel = pinned ? 'Dejar de fijar' : `Fijar a ${name}`;

  let content: React.ReactNode;
  if (isShare && participant.isLocal) {
    content = (
      <div className="flex h-full w-full flex-col items-center justify-center gap-2 px-4 text-center text-chrome-text">
        <Monitor size={compact ? 20 : 32} aria-hidden="true" />
        {!compact && (
          <>
            <p className="text-sm font-semibold text-white">Estás presentando tu pantalla</p>
            <p className="max-w-sm text-xs">Los demás la ven en grande. Usa «Dejar de compartir» cuando termines.</p>
          </>
        )}
      </div>
    );
  } else if (playable) {
    content = (
      <VideoTrack
        trackRef={trackRef}
        className={cx('h-full w-full', isShare ? 'object-contain' : 'object-cover')}
        style={participant.isLocal && !isShare ? { transform: 'scaleX(-1)' } : undefined}
      />
    );
  } else {
    content = (
      <div className="flex h-full w-full items-center justify-center">
        <Avatar name={name} size={compact ? 44 : 84} />
      </div>
    );
  }

  return (
    <div
      data-participant={participant.identity}
      data-source={source}
      data-speaking={speaking || undefined}
      className={cx(
        'group relative overflow-hidden rounded-xl bg-chrome-2 outline-2 -outline-offset-2 outline-solid transition-[outline-color,box-shadow] duration-300',
        speaking ? 'outline-emerald shadow-[0_0_18px_rgba(16,185,129,0.45)]' : 'outline-transparent',
        className,
      )}
      style={style}
    >
      {content}
      <div className="absolute inset-x-0 bottom-0 flex items-center gap-1.5 bg-gradient-to-t from-black/70 to-transparent px-2.5 pb-1.5 pt-5 text-xs text-white">
        {isShare && <Monitor size={13} aria-hidden="true" />}
        {micMuted && <MicOff size={13} className="text-danger" role="img" aria-label="Micrófono apagado" />}
        <span className="min-w-0 flex-1 truncate">
          {isShare ? `Pantalla de ${name}` : participant.isLocal ? `${name} (tú)` : name}
        </span>
        {!isShare && <ConnectionBars participant={participant} />}
      </div>
      {onPin && (
        <button
          type="button"
          aria-label={pinLabel}
          title={pinned ? 'Dejar de fijar' : 'Fijar en grande'}
          onClick={onPin}
          className="absolute right-2 top-2 inline-flex h-8 w-8 items-center justify-center rounded-full bg-black/55 text-white opacity-0 transition-opacity group-hover:opacity-100 focus-visible:opacity-100"
        >
          {pinned ? <PinOff size={15} aria-hidden="true" /> : <Pin size={15} aria-hidden="true" />}
        </button>
      )}
    </div>
  );
}
