// The page side of the calendar benchmark: bundled by bench.mjs and run in Chromium.
import { flushSync } from 'react-dom';
import { createRoot } from 'react-dom/client';
import { RRule } from 'rrule';
import { MonthGrid } from '@ui/calendar/src/components/MonthGrid';
import { expandEvents } from '@ui/calendar/src/recurrence';
import { toZoneWallClock } from '@ui/calendar/src/timezones';
import type { CalendarEvent, EventOccurrence } from '@ui/calendar/src/types';

const ZONES = ['Europe/Madrid', 'America/New_York', 'America/Santiago', 'UTC'];
const RULES = [
  'FREQ=DAILY;INTERVAL=1',
  'FREQ=WEEKLY;INTERVAL=1;BYDAY=MO,WE,FR',
  'FREQ=WEEKLY;INTERVAL=2;BYDAY=TU',
  'FREQ=MONTHLY;INTERVAL=1',
  'FREQ=MONTHLY;BYDAY=1MO',
  'FREQ=DAILY;INTERVAL=3',
];
const FROM = Date.parse('2026-01-01T00:00:00Z');
const TO = Date.parse('2027-01-01T00:00:00Z');
const DAY = 86_400_000;

export function makeEvents(n: number, recurring: boolean, from = FROM, span = 365): CalendarEvent[] {
  return Array.from({ length: n }, (_, i) => {
    const start = from + (i % span) * DAY + ((i * 37) % 20) * 1_800_000;
    return {
      id: `e${i}`,
      org_id: 'o',
      created_by: 'u',
      title: `Evento ${i}`,
      calendar: i % 3 === 0 ? 'org' : 'personal',
      all_day: false,
      starts_at: new Date(start - (recurring ? 200 * DAY : 0)).toISOString(),
      ends_at: new Date(start - (recurring ? 200 * DAY : 0) + 3_600_000).toISOString(),
      timezone: ZONES[i % ZONES.length]!,
      location: null,
      description: null,
      rrule: recurring ? RULES[i % RULES.length]! : null,
      recurrence_until: null,
      exdates: [],
      status: 'confirmed',
      meeting_id: null,
      color: null,
    };
  });
}

// The wrapper: expansion on each zone's wall clock, exclusions, the window test, sorting.
export function wrapped(events: CalendarEvent[]): number {
  return expandEvents(events, FROM, TO).length;
}

// The same rules through rrule alone: one rule per event, listed between the same bounds.
export function bare(events: CalendarEvent[]): number {
  let n = 0;
  for (const ev of events) {
    const start = Date.parse(ev.starts_at);
    const rule = new RRule({ ...RRule.parseString(ev.rrule!), dtstart: new Date(toZoneWallClock(start, ev.timezone)) });
    n += rule.between(new Date(FROM - DAY), new Date(TO + DAY), true).length;
  }
  return n;
}

export function renderMonth(occurrences: EventOccurrence[]): number {
  const host = document.createElement('div');
  host.style.cssText = 'width:1200px;height:800px';
  document.body.appendChild(host);
  const root = createRoot(host);
  const t0 = performance.now();
  flushSync(() => {
    root.render(
      <MonthGrid
        cursor={Date.parse('2026-03-15T12:00:00Z')}
        occurrences={occurrences}
        responses={new Map()}
        open={() => {}}
        create={() => {}}
      />,
    );
  });
  void host.getBoundingClientRect().height; // layout included
  const ms = performance.now() - t0;
  root.unmount();
  host.remove();
  return ms;
}

export function monthOccurrences(n: number): EventOccurrence[] {
  const events = makeEvents(n, false, Date.parse('2026-02-23T00:00:00Z'), 42);
  return expandEvents(events, Date.parse('2026-02-23T00:00:00Z'), Date.parse('2026-04-06T00:00:00Z'));
}

Object.assign(window, { calBench: { makeEvents, wrapped, bare, renderMonth, monthOccurrences } });
