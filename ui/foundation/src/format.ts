// Dates and times as the interface writes them, in Spanish.
import { format, formatDistanceToNow, isToday, isYesterday, parseISO } from 'date-fns';
import { es } from 'date-fns/locale/es';

export type DateInput = Date | string | number;

function toDate(value: DateInput): Date {
  if (value instanceof Date) return value;
  return typeof value === 'string' ? parseISO(value) : new Date(value);
}

// "Hace 5 minutos".
export function timeAgo(value: DateInput): string {
  return `Hace ${formatDistanceToNow(toDate(value), { locale: es })}`;
}

// "14:05" today, "Ayer" yesterday, else "3 ene".
export function shortStamp(value: DateInput): string {
  const date = toDate(value);
  if (isToday(date)) return format(date, 'HH:mm', { locale: es });
  if (isYesterday(date)) return 'Ayer';
  return format(date, 'd MMM', { locale: es });
}

export function formatDate(value: DateInput, pattern: string): string {
  return format(toDate(value), pattern, { locale: es });
}

const KB = 1024;
const MB = KB * 1024;
const GB = MB * 1024;

// Rounds half away from zero to `digits` decimals (sizes are never negative).
function round(value: number, digits: number): number {
  const factor = 10 ** digits;
  return Math.round(value * factor + Number.EPSILON) / factor;
}

// Base 1024: "1023 B", "2 KB", "1.5 MB", "1.0 GB". A value that rounds up to 1024 of a unit is shown
// in the next unit ("1.0 MB", not "1024 KB").
export function formatBytes(bytes: number): string {
  if (bytes < KB) return `${bytes} B`;
  if (bytes < MB) {
    const kb = round(bytes / KB, 0);
    if (kb < 1024) return `${kb} KB`;
  }
  if (bytes < GB) {
    const mb = round(bytes / MB, 1);
    if (mb < 1024) return `${mb.toFixed(1)} MB`;
  }
  return `${round(bytes / GB, 1).toFixed(1)} GB`;
}
