// Ranges, titles, colours and the placement of overlapping events, all in the machine's local time.
import type { EventOccurrence } from './types';

export type CalendarView = 'day' | 'week' | 'month';
export const VIEW_STORAGE_KEY = 'kavix-cal-view';
const DAY_MS = 86_400_000;
const MIN_BLOCK_MS = 1_200_000;

export function startOfDay(t: number): Date {
  const d = new Date(t);
  d.setHours(0, 0, 0, 0);
  return d;
}

export function addDays(d: Date, n: number): Date {
  const x = new Date(d);
  x.setDate(x.getDate() + n);
  return x;
}

// Monday on or before the day.
export function startOfWeek(t: number): Date {
  const d = startOfDay(t);
  return addDays(d, -((d.getDay() + 6) % 7));
}

export function calendarRange(view: CalendarView, cursor: number): { from: number; to: number } {
  if (view === 'day') {
    const from = startOfDay(cursor);
    return { from: from.getTime(), to: addDays(from, 1).getTime() };
  }
  if (view === 'week') {
    const from = startOfWeek(cursor);
    return { from: from.getTime(), to: addDays(from, 7).getTime() };
  }
  const c = new Date(cursor);
  const first = new Date(c.getFullYear(), c.getMonth(), 1);
  const last = new Date(c.getFullYear(), c.getMonth() + 1, 0);
  const from = startOfWeek(first.getTime());
  const sunday = addDays(startOfWeek(last.getTime()), 6);
  return { from: from.getTime(), to: addDays(sunday, 2).getTime() - 1 };
}

// Rows of the month grid: 5 when the sixth row begins after the month's last day.
export function monthRows(cursor: number): 5 | 6 {
  const c = new Date(cursor);
  const last = new Date(c.getFullYear(), c.getMonth() + 1, 0);
  const sixth = addDays(new Date(calendarRange('month', cursor).from), 35);
  return sixth.getTime() > last.getTime() ? 5 : 6;
}

export const MONTHS = [
  'enero',
  'febrero',
  'marzo',
  'abril',
  'mayo',
  'junio',
  'julio',
  'agosto',
  'septiembre',
  'octubre',
  'noviembre',
  'diciembre',
];
export const MONTHS_SHORT = ['ene', 'feb', 'mar', 'abr', 'may', 'jun', 'jul', 'ago', 'sept', 'oct', 'nov', 'dic'];
export const WEEKDAYS = ['domingo', 'lunes', 'martes', 'miércoles', 'jueves', 'viernes', 'sábado'];
export const WEEKDAYS_SHORT = ['lun', 'mar', 'mié', 'jue', 'vie', 'sáb', 'dom'];

const capital = (s: string) => s.charAt(0).toUpperCase() + s.slice(1);

export function calendarTitle(view: CalendarView, cursor: number): string {
  const c = new Date(cursor);
  if (view === 'month') return capital(`${MONTHS[c.getMonth()]} ${c.getFullYear()}`);
  if (view === 'day') {
    return capital(`${WEEKDAYS[c.getDay()]} ${c.getDate()} de ${MONTHS[c.getMonth()]} ${c.getFullYear()}`);
  }
  const mon = startOfWeek(cursor);
  const sun = addDays(mon, 6);
  if (mon.getMonth() === sun.getMonth() && mon.getFullYear() === sun.getFullYear()) {
    return `${mon.getDate()} – ${sun.getDate()} de ${MONTHS[sun.getMonth()]} ${sun.getFullYear()}`;
  }
  return `${mon.getDate()} ${MONTHS_SHORT[mon.getMonth()]} – ${sun.getDate()} ${MONTHS_SHORT[sun.getMonth()]} ${sun.getFullYear()}`;
}

// Now rounded up to the next half hour (10:00 → 10:30, 10:30 → 11:00).
export function nextHalfHour(now: number): number {
  const d = new Date(now);
  d.setSeconds(0, 0);
  if (d.getMinutes() < 30) d.setMinutes(30);
  else d.setHours(d.getHours() + 1, 0);
  return d.getTime();
}

export const MEETING_COLOR = '#0284C7';
export const ORG_COLOR = '#0FB5A0';

export function eventColor(o: EventOccurrence): string {
  if (o.event.color) return o.event.color;
  if (o.event.meeting_id) return MEETING_COLOR;
  if (o.event.calendar === 'org') return ORG_COLOR;
  return 'var(--color-primary)';
}

// Minutes on the local wall clock from the start of the day to an instant of it (the end of the day
// is 24:00). The day and week grids draw hours by the clock, so on a day whose clock changes an event
// at 09:00 sits on the 09:00 line, not where the elapsed time since midnight would put it.
export function wallMinutes(t: number, dayStart: number, dayEnd: number): number {
  if (t >= dayEnd) return 24 * 60;
  if (t <= dayStart) {
    const start = new Date(dayStart);
    return start.getHours() * 60 + start.getMinutes();
  }
  const d = new Date(t);
  return d.getHours() * 60 + d.getMinutes() + d.getSeconds() / 60;
}

// The instant at which the local clock of the day shows the minutes after midnight (a time the clock
// skips comes out after the change, as the platform resolves it).
export function atWallMinutes(day: number, minutes: number): number {
  const d = new Date(day);
  d.setHours(0, minutes, 0, 0);
  return d.getTime();
}

export interface LaidOutBlock {
  occurrence: EventOccurrence;
  col: number;
  cols: number;
}

// Overlapping events of one day side by side: groups of transitively overlapping items, each item
// in the first column free at its start (every block counts as at least 20 minutes long).
export function layoutDayColumns(occurrences: EventOccurrence[], day: number): LaidOutBlock[] {
  const s0 = startOfDay(day).getTime();
  const s1 = s0 + DAY_MS;
  const items = occurrences
    .map((o) => ({ o, a: Math.max(o.start, s0), b: Math.min(s1, Math.max(o.end, o.start + MIN_BLOCK_MS)) }))
    .sort((x, y) => x.a - y.a || y.b - x.b);
  const out: LaidOutBlock[] = [];
  const close = (group: typeof items) => {
    const lastB: number[] = [];
    const placed = group.map((item) => {
      let col = lastB.findIndex((b) => b <= item.a);
      if (col < 0) {
        col = lastB.length;
        lastB.push(item.b);
      } else lastB[col] = item.b;
      return { occurrence: item.o, col };
    });
    for (const p of placed) out.push({ ...p, cols: lastB.length });
  };
  let group: typeof items = [];
  let maxB = -Infinity;
  for (const item of items) {
    if (item.a >= maxB && group.length > 0) {
      close(group);
      group = [];
    }
    group.push(item);
    maxB = group.length === 1 ? item.b : Math.max(maxB, item.b);
  }
  if (group.length > 0) close(group);
  return out;
}
