// Recurrence rules (RFC 5545, evaluated by `rrule` on zone-less wall-clock values) and the
// expansion of events into the occurrences that touch a window.
import { RRule, type Options } from 'rrule';
import { fromZoneWallClock, instantToZoned, toZoneWallClock } from './timezones';
import type { CalendarEvent, EventOccurrence, Frequency, RecurrenceForm } from './types';

const DAY_MS = 86_400_000;
export const MAX_OCCURRENCES = 1000;

const DAY_CODES = ['MO', 'TU', 'WE', 'TH', 'FR', 'SA', 'SU'] as const;
const DAY_NAMES = ['lunes', 'martes', 'miércoles', 'jueves', 'viernes', 'sábado', 'domingo'];

function stripPrefix(text: string): string {
  return text.trim().replace(/^RRULE:/i, '');
}

function parseOptions(text: string): Partial<Options> {
  return RRule.parseString(stripPrefix(text));
}

// start and end are wall-clock values; without an end the text's own UNTIL stands.
export function buildRule(text: string, start: number, end: number | null): RRule {
  const options = parseOptions(text);
  const until = end !== null ? new Date(end) : (options.until ?? null);
  return new RRule({ ...options, dtstart: new Date(start), until, tzid: null });
}

export function expandEvent(event: CalendarEvent, from: number, to: number): EventOccurrence[] {
  if (event.status === 'cancelled') return [];
  const start = Date.parse(event.starts_at);
  const end = Date.parse(event.ends_at);
  const d = end - start;
  if (!event.rrule) {
    const touches = start < to && (end > from || (d === 0 && start >= from));
    return touches ? [{ key: event.id, event, start, end, recurring: false }] : [];
  }
  const zone = event.timezone;
  const untilWall = event.recurrence_until ? toZoneWallClock(Date.parse(event.recurrence_until), zone) : null;
  const rule = buildRule(event.rrule, toZoneWallClock(start, zone), untilWall);
  const excluded = new Set((event.exdates ?? []).map((x) => Date.parse(x)));
  const low = toZoneWallClock(from - d - DAY_MS, zone);
  const high = toZoneWallClock(to + DAY_MS, zone);
  const list: EventOccurrence[] = [];
  rule.between(new Date(low), new Date(high), true, (candidate) => {
    const s = fromZoneWallClock(candidate.getTime(), zone);
    if (excluded.has(s)) return true;
    const e = s + d;
    if (s < to && e > from) list.push({ key: `${event.id}:${s}`, event, start: s, end: e, recurring: true });
    return list.length <= MAX_OCCURRENCES;
  });
  return list;
}

export function expandEvents(events: CalendarEvent[], from: number, to: number): EventOccurrence[] {
  const all = events.flatMap((e) => expandEvent(e, from, to));
  // Array.prototype.sort is stable, so equal occurrences keep the order of the input events.
  return all.sort((a, b) => a.start - b.start || b.end - a.end);
}

const FREQ_TEXT: Record<Exclude<Frequency, 'none'>, string> = {
  daily: 'DAILY',
  weekly: 'WEEKLY',
  monthly: 'MONTHLY',
  yearly: 'YEARLY',
};

export function recurrenceToRule(form: RecurrenceForm): string | null {
  if (form.freq === 'none') return null;
  let text = `FREQ=${FREQ_TEXT[form.freq]};INTERVAL=${Math.max(1, Math.floor(form.interval) || 1)}`;
  if (form.freq === 'weekly' && form.byweekday.length > 0) {
    text += `;BYDAY=${form.byweekday.map((n) => DAY_CODES[n]).join(',')}`;
  }
  return text;
}

const FREQ_FROM_ENGINE: Partial<Record<number, Frequency>> = {
  [RRule.DAILY]: 'daily',
  [RRule.WEEKLY]: 'weekly',
  [RRule.MONTHLY]: 'monthly',
  [RRule.YEARLY]: 'yearly',
};

export function ruleToRecurrence(text: string | null, until: string | null, zone: string): RecurrenceForm {
  if (!text) return { freq: 'none', interval: 1, byweekday: [], until: '' };
  const options = parseOptions(text);
  const freq = (options.freq !== undefined && FREQ_FROM_ENGINE[options.freq]) || 'weekly';
  const days =
    options.byweekday == null ? [] : Array.isArray(options.byweekday) ? options.byweekday : [options.byweekday];
  const byweekday = days.map((d) =>
    typeof d === 'number' ? d : typeof d === 'string' ? DAY_CODES.indexOf(d as never) : d.weekday,
  );
  return {
    freq,
    interval: options.interval ?? 1,
    byweekday,
    until: until ? instantToZoned(Date.parse(until), zone).date : '',
  };
}

const SUMMARY: Record<Exclude<Frequency, 'none'>, [string, (n: number) => string]> = {
  daily: ['Todos los días', (n) => `Cada ${n} días`],
  weekly: ['Cada semana', (n) => `Cada ${n} semanas`],
  monthly: ['Cada mes', (n) => `Cada ${n} meses`],
  yearly: ['Cada año', (n) => `Cada ${n} años`],
};

export function describeRecurrence(text: string | null): string {
  if (!text) return 'No se repite';
  const form = ruleToRecurrence(text, null, 'UTC');
  if (form.freq === 'none') return 'No se repite';
  const [one, many] = SUMMARY[form.freq];
  let out = form.interval > 1 ? many(form.interval) : one;
  if (form.freq === 'weekly' && form.byweekday.length > 0) {
    out += ` (${[...new Set(form.byweekday)]
      .sort((a, b) => a - b)
      .map((n) => DAY_NAMES[n])
      .join(', ')})`;
  }
  return out;
}
