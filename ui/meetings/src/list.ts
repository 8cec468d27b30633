// The meetings list's own rules: the occurrence each item shows, its time line, the split into
// upcoming and past, and the code a pasted text gives.
import { formatDate } from '@ui/foundation/src/format';
import { expandEvent, type CalendarEvent } from '@ui/calendar/src';
import type { Meeting, MeetingListItem } from './types';

const HOUR_MS = 3_600_000;
const DAY_MS = 24 * HOUR_MS;

type LoadedRow = Meeting & { event?: CalendarEvent | null };

// The occurrence an item shows at `now`: for a scheduled meeting whose event repeats, the first
// occurrence over [now − 3 h, now + 400 days) that has not ended (none when there is none); else
// its planned start and end.
export function listItem(row: LoadedRow, now: number): MeetingListItem {
  const event = row.event ?? null;
  const recurring = Boolean(event?.rrule);
  if (event?.rrule && row.status === 'scheduled') {
    const next = expandEvent(event, now - 3 * HOUR_MS, now + 400 * DAY_MS).find((o) => o.end > now);
    return {
      ...row,
      recurring,
      next_start: next ? new Date(next.start).toISOString() : null,
      next_end: next ? new Date(next.end).toISOString() : null,
    };
  }
  return {
    ...row,
    recurring,
    next_start: row.scheduled_start,
    next_end: row.scheduled_start ? row.scheduled_end : null,
  };
}

const sameDay = (a: Date, b: Date) =>
  a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();

// "En curso"; else "Hoy · 10:00–11:00", "Mañana · 09:30", "mar 3 mar · 10:00"; empty without a time.
export function meetingWhen(item: MeetingListItem, now: number): string {
  if (item.status === 'live') return 'En curso';
  const t = item.next_start ?? item.scheduled_start;
  if (!t) return '';
  const at = new Date(t);
  const today = new Date(now);
  const tomorrow = new Date(today.getFullYear(), today.getMonth(), today.getDate() + 1);
  const day = sameDay(at, today) ? 'Hoy' : sameDay(at, tomorrow) ? 'Mañana' : formatDate(at, 'EEE d MMM');
  let text = `${day} · ${formatDate(at, 'HH:mm')}`;
  if (item.next_end) text += `–${formatDate(item.next_end, 'HH:mm')}`;
  return text;
}

// Upcoming: live meetings first, then scheduled ones that have not ended by their start (an item
// without one first). A repeating meeting with no occurrence left is past, not upcoming for ever.
// Past: everything else, in the loaded order.
export function splitMeetings(items: readonly MeetingListItem[], now: number) {
  const isUpcoming = (m: MeetingListItem) =>
    m.status === 'live' ||
    (m.status === 'scheduled' && (m.next_end ? Date.parse(m.next_end) > now : !(m.recurring && !m.next_start)));
  const startOf = (m: MeetingListItem) => (m.next_start ? Date.parse(m.next_start) : Number.NEGATIVE_INFINITY);
  const byStart = (a: MeetingListItem, b: MeetingListItem) => {
    const [sa, sb] = [startOf(a), startOf(b)];
    return sa === sb ? 0 : sa < sb ? -1 : 1;
  };
  const upcoming = items
    .filter(isUpcoming)
    .sort((a, b) => Number(b.status === 'live') - Number(a.status === 'live') || byStart(a, b));
  return { upcoming, past: items.filter((m) => !isUpcoming(m)) };
}

const CODE = /^[0-9a-f]{20}$/i;

// The meeting code in a typed or pasted text (a bare code, or an app link ending in one), in lower
// case; null when there is none.
export function joinCodeOf(text: string): string | null {
  const trimmed = text.trim();
  const at = trimmed.lastIndexOf('codigo=');
  const rest = at >= 0 ? trimmed.slice(at + 'codigo='.length) : trimmed;
  return CODE.test(rest) ? rest.toLowerCase() : null;
}
