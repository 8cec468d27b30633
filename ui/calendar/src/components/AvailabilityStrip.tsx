// The busy spans of the chosen attendees on the edited event's day.
import { useEffect, useState } from 'react';
import { useBackend } from '@ui/foundation/src/backend/BackendProvider';
import { UserAvatar } from '@ui/people/src';
import { expandEvent } from '../recurrence';
import { loadAvailability } from '../services/calendar';
import { zonedToInstant } from '../timezones';
import type { AvailabilityBlock } from '../types';

interface Props {
  orgId: string;
  users: string[];
  day: string;
  zone: string;
  selectionStart: number;
  selectionEnd: number;
  editedEventId: string | null;
}

// Busy spans of each user over the window; a series is expanded in its own zone when the backend
// names it, else in the strip's.
export function busySpans(
  rows: AvailabilityBlock[],
  zone: string,
  from: number,
  to: number,
  edited: { start: number; end: number } | null,
): Map<string, { start: number; end: number }[]> {
  const out = new Map<string, { start: number; end: number }[]>();
  rows.forEach((row, i) => {
    const event = {
      id: `busy-${i}`,
      org_id: '',
      created_by: row.user_id,
      title: '',
      calendar: 'personal' as const,
      all_day: false,
      starts_at: row.starts_at,
      ends_at: row.ends_at,
      timezone: row.timezone || zone,
      location: null,
      description: null,
      rrule: row.rrule,
      recurrence_until: row.recurrence_until,
      exdates: row.exdates ?? [],
      status: 'confirmed' as const,
      meeting_id: null,
      color: null,
    };
    for (const o of expandEvent(event, from, to)) {
      if (edited && o.start === edited.start && o.end === edited.end) continue;
      const list = out.get(row.user_id) ?? [];
      list.push({ start: o.start, end: o.end });
      out.set(row.user_id, list);
    }
  });
  return out;
}

export function AvailabilityStrip({ orgId, users, day, zone, selectionStart, selectionEnd, editedEventId }: Props) {
  const client = useBackend();
  const [rows, setRows] = useState<AvailabilityBlock[]>([]);
  const from = zonedToInstant(day, '07:00', zone);
  const to = zonedToInstant(day, '21:00', zone);
  const usersKey = users.join(',');
  useEffect(() => {
    let live = true;
    void loadAvailability(client, orgId, usersKey ? usersKey.split(',') : [], from, to).then((r) => {
      if (live) setRows(r);
    });
    return () => {
      live = false;
    };
  }, [client, orgId, usersKey, from, to]);
  if (users.length === 0) return null;
  const spans = busySpans(rows, zone, from, to, editedEventId ? { start: selectionStart, end: selectionEnd } : null);
  const conflicts = users.filter((u) =>
    (spans.get(u) ?? []).some((s) => s.start < selectionEnd && s.end > selectionStart),
  ).length;
  const pos = (t: number) => Math.min(100, Math.max(0, ((t - from) / (to - from)) * 100));
  return (
    <div className="rounded-lg border border-border p-2" data-testid="availability">
      <div className="mb-1.5 flex items-center justify-between text-[12px]">
        <span className="font-medium">Disponibilidad (07:00–21:00)</span>
        {conflicts > 0 ? (
          <span className="text-warning">{conflicts} con conflicto</span>
        ) : (
          <span className="text-emerald">Todos disponibles</span>
        )}
      </div>
      {users.map((u) => (
        <div key={u} className="flex items-center gap-2 py-0.5">
          <UserAvatar id={u} size={20} />
          <div className="relative h-4 flex-1 rounded bg-surface-2">
            {(spans.get(u) ?? []).map((s, i) => (
              <span
                key={i}
                className="absolute top-0 h-full rounded bg-muted/50"
                style={{ left: `${pos(s.start)}%`, width: `${pos(s.end) - pos(s.start)}%` }}
              />
            ))}
            <span
              className="absolute top-0 h-full rounded border-2 border-primary"
              style={{ left: `${pos(selectionStart)}%`, width: `${pos(selectionEnd) - pos(selectionStart)}%` }}
            />
          </div>
        </div>
      ))}
    </div>
  );
}
