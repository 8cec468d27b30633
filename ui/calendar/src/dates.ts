// Spanish date texts in the machine's local time.
import { MONTHS, MONTHS_SHORT, WEEKDAYS } from './layout';

const pad = (n: number) => String(n).padStart(2, '0');

export function formatTime(t: number): string {
  const d = new Date(t);
  return `${pad(d.getHours())}:${pad(d.getMinutes())}`;
}

// "martes 3 de marzo"
export function formatLongDay(t: number): string {
  const d = new Date(t);
  return `${WEEKDAYS[d.getDay()]} ${d.getDate()} de ${MONTHS[d.getMonth()]}`;
}

// "3 mar 2026"
export function formatShortDate(t: number): string {
  const d = new Date(t);
  return `${d.getDate()} ${MONTHS_SHORT[d.getMonth()]} ${d.getFullYear()}`;
}

export const capitalize = (s: string) => s.charAt(0).toUpperCase() + s.slice(1);

// The time text of the details dialog.
export function occurrenceTimeText(o: { start: number; end: number; event: { all_day: boolean } }): string {
  if (o.event.all_day) {
    let text = formatLongDay(o.start);
    if (o.end - o.start > 86_400_000) text += ` – ${formatLongDay(o.end - 1)}`;
    return `${text} · todo el día`;
  }
  return `${formatLongDay(o.start)} · ${formatTime(o.start)} – ${formatTime(o.end)}`;
}
