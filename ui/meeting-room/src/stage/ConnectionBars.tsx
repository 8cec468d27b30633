// A participant's connection quality as bars.
import { ConnectionQuality, ParticipantEvent, type Participant } from 'livekit-client';
import { useEvents } from './useEvents';

const LEVELS: Partial<Record<string, number>> = {
  [ConnectionQuality.Excellent]: 3,
  [ConnectionQuality.Good]: 2,
  [ConnectionQuality.Poor]: 1,
  [ConnectionQuality.Lost]: 0,
};
const LABELS = ['Conexión perdida', 'Conexión débil', 'Conexión buena', 'Conexión excelente'];

export function connectionLevel(quality: string): number | null {
  return LEVELS[quality] ?? null;
}

// Three bars for the connection quality the media server reports; nothing while it is unknown.
export function ConnectionBars({ participant }: { participant: Participant }) {
  useEvents(participant, [ParticipantEvent.ConnectionQualityChanged]);
  const level = connectionLevel(participant.connectionQuality);
  if (level === null) return null;
  const lit = level === 1 ? 'var(--warning)' : 'var(--emerald)';
  const label = LABELS[level]!;
  return (
    <span
      role="img"
      aria-label={label}
      title={label}
      data-level={level}
      className="inline-flex h-3 items-end gap-[2px]"
    >
      {[1, 2, 3].map((k) => (
        <span
          key={k}
          data-lit={k <= level || undefined}
          className="w-[3px] rounded-[1px]"
          style={{ height: `${k * 33}%`, background: k <= level ? lit : 'rgba(255,255,255,0.25)' }}
        />
      ))}
    </span>
  );
}
