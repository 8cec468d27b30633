// The volume of one remote participant, for this user only.
import { useState } from 'react';
import { Volume2 } from 'lucide-react';
import type { RemoteParticipant } from 'livekit-client';
import { participantName } from '../stage/ParticipantTile';

// How loud one participant plays on this device only.
export function VolumeSlider({ participant }: { participant: RemoteParticipant }) {
  const [volume, setVolume] = useState(() => participant.getVolume() ?? 1);
  const name = participantName(participant);
  return (
    <label className="flex items-center gap-2 text-chrome-text/70" title="Volumen sólo para ti">
      <Volume2 size={14} aria-hidden="true" />
      <input
        type="range"
        min={0}
        max={1}
        step={0.05}
        value={volume}
        aria-label={`Volumen de ${name}`}
        onChange={(e) => {
          const next = Number(e.target.value);
          setVolume(next);
          participant.setVolume(next);
        }}
        className="h-1 min-w-0 flex-1 accent-emerald"
      />
    </label>
  );
}
