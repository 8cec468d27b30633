// One occurrence of an event as a chip in the grids, coloured by the user's answer.
import type { CSSProperties } from 'react';
import { eventColor } from '../layout';
import { formatTime } from '../dates';
import type { AttendeeResponse, EventOccurrence } from '../types';

// How the user's own answer marks an item: declined faded and struck through, pending dashed.
export function responseStyle(response: AttendeeResponse | undefined): CSSProperties {
  if (response === 'declined') return { opacity: 0.5, textDecoration: 'line-through' };
  if (response === 'pending') return { borderStyle: 'dashed' };
  return {};
}

interface Props {
  occurrence: EventOccurrence;
  response?: AttendeeResponse;
  open: (o: EventOccurrence) => void;
  compact?: boolean;
}

export function EventChip({ occurrence, response, open, compact = false }: Props) {
  const color = eventColor(occurrence);
  return (
    <button
      type="button"
      title={occurrence.event.title}
      data-event-chip={occurrence.key}
      onClick={(e) => {
        e.stopPropagation();
        open(occurrence);
      }}
      onDoubleClick={(e) => e.stopPropagation()}
      className="flex w-full min-w-0 items-center gap-1 rounded-md border px-1.5 py-0.5 text-left text-[12px] text-text"
      style={{
        background: `color-mix(in srgb, ${color} 16%, transparent)`,
        borderColor: color,
        ...responseStyle(response),
      }}
    >
      {!occurrence.event.all_day && (
        <>
          <span className="h-1.5 w-1.5 shrink-0 rounded-full" style={{ background: color }} />
          {!compact && <span className="shrink-0 text-muted">{formatTime(occurrence.start)}</span>}
        </>
      )}
      <span className="truncate">{occurrence.event.title}</span>
    </button>
  );
}
