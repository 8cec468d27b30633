// Conversions between instants and wall-clock values of a named zone, answered by the platform's
// time-zone database (Intl). A wall-clock value is a millisecond count whose UTC fields spell the
// local date and time in some zone.

export const COMMON_TIME_ZONES = [
  'America/Santiago',
  'America/Argentina/Buenos_Aires',
  'America/Lima',
  'America/Bogota',
  'America/Mexico_City',
  'America/Sao_Paulo',
  'America/New_York',
  'America/Los_Angeles',
  'Europe/Madrid',
  'UTC',
] as const;

const formatters = new Map<string, Intl.DateTimeFormat>();

export function zoneFormatter(zone: string): Intl.DateTimeFormat {
  let f = formatters.get(zone);
  if (!f) {
    f = new Intl.DateTimeFormat('en-US', {
      timeZone: zone,
      hourCycle: 'h23',
      year: 'numeric',
      month: '2-digit',
      day: '2-digit',
      hour: '2-digit',
      minute: '2-digit',
      second: '2-digit',
    });
    formatters.set(zone, f);
  }
  return f;
}

const FIELDS = /^(\d{2})\/(\d{2})\/(\d{4,}), (\d{2}):(\d{2}):(\d{2})$/;

// The zone's calendar fields of the instant, read as a UTC date-time.
function fieldsAsUtc(instant: number, zone: string): number {
  const formatter = zoneFormatter(zone);
  const date = new Date(instant);
  // The plain text is much cheaper than its parts; any other shape of it is read part by part.
  const m = FIELDS.exec(formatter.format(date));
  if (m) {
    const hour = Number(m[4]);
    return Date.UTC(Number(m[3]), Number(m[1]) - 1, Number(m[2]), hour === 24 ? 0 : hour, Number(m[5]), Number(m[6]));
  }
  const f = { year: 1970, month: 1, day: 1, hour: 0, minute: 0, second: 0 };
  for (const part of formatter.formatToParts(date)) {
    if (part.type in f) f[part.type as keyof typeof f] = Number(part.value);
  }
  return Date.UTC(f.year, f.month - 1, f.day, f.hour === 24 ? 0 : f.hour, f.minute, f.second);
}

function exactOffset(instant: number, zone: string): number {
  const whole = instant - (((instant % 1000) + 1000) % 1000);
  return fieldsAsUtc(whole, zone) - whole;
}

// Offsets by hour of UTC: an hour whose first and last second have the same offset has it
// throughout (no zone changes its clock twice within an hour); an hour holding a change is
// answered instant by instant. Bounded, so a long session cannot grow it without end.
const HOUR_MS = 3_600_000;
const MAX_CACHED_HOURS = 100_000;
const offsetsByHour = new Map<string, Map<number, number | null>>();

// Wall clock minus UTC at the instant, in ms (whole seconds).
export function zoneOffset(instant: number, zone: string): number {
  const hour = Math.floor(instant / HOUR_MS);
  let hours = offsetsByHour.get(zone);
  if (!hours) {
    hours = new Map();
    offsetsByHour.set(zone, hours);
  }
  let offset = hours.get(hour);
  if (offset === undefined) {
    const first = exactOffset(hour * HOUR_MS, zone);
    offset = first === exactOffset(hour * HOUR_MS + HOUR_MS - 1000, zone) ? first : null;
    if (hours.size >= MAX_CACHED_HOURS) hours.clear();
    hours.set(hour, offset);
  }
  return offset ?? exactOffset(instant, zone);
}

export function toZoneWallClock(instant: number, zone: string): number {
  return instant + zoneOffset(instant, zone);
}

// Two passes: the offset at the first guess decides. Skipped and repeated times follow from that.
export function fromZoneWallClock(wall: number, zone: string): number {
  const guess = wall - zoneOffset(wall, zone);
  return wall - zoneOffset(guess, zone);
}

export function zonedToInstant(date: string, time: string, zone: string): number {
  const [y = 1970, m = 1, d = 1] = date.split('-').map(Number);
  const [hh = 0, mm = 0] = (time || '00:00').split(':').map(Number);
  return fromZoneWallClock(Date.UTC(y, m - 1, d, hh, mm, 0, 0), zone);
}

// The first instant of a day in the zone: its 00:00, or, where the zone's clock skips that midnight
// (America/Santiago moves from 00:00 to 01:00), the change itself. The general rule would give the
// missing 00:00 an instant that still belongs to the day before.
export function zonedDayStart(date: string, zone: string): number {
  const midnight = zonedToInstant(date, '00:00', zone);
  if (instantToZoned(midnight, zone).date === date) return midnight;
  const [y = 1970, m = 1, d = 1] = date.split('-').map(Number);
  return Date.UTC(y, m - 1, d) - zoneOffset(midnight, zone);
}

const pad = (n: number, w = 2) => String(n).padStart(w, '0');

export function instantToZoned(instant: number, zone: string): { date: string; time: string } {
  const w = new Date(toZoneWallClock(instant, zone));
  return {
    date: `${pad(w.getUTCFullYear(), 4)}-${pad(w.getUTCMonth() + 1)}-${pad(w.getUTCDate())}`,
    time: `${pad(w.getUTCHours())}:${pad(w.getUTCMinutes())}`,
  };
}

export function localTimeZone(): string {
  return Intl.DateTimeFormat().resolvedOptions().timeZone || 'UTC';
}
