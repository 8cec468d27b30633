// Times of the time line use the local-time constructor, so the texts hold in any zone.
import { describe, expect, it } from 'vitest';
import { eventRow } from '@ui/calendar/src/testing/events';
import { joinCodeOf, listItem, meetingWhen, splitMeetings } from './list';
import type { Meeting, MeetingListItem } from './types';

const local = (m: number, d: number, h = 0, min = 0) => new Date(2026, m - 1, d, h, min);
const iso = (date: Date) => date.toISOString();

const meeting = (over: Partial<Meeting> = {}): Meeting => ({
  id: 'm1',
  org_id: 'o1',
  title: 'Diaria',
  description: null,
  status: 'scheduled',
  scheduled_start: null,
  scheduled_end: null,
  host_id: 'u1',
  invite_code: '0123456789abcdef0123',
  event_id: null,
  ended_at: null,
  ...over,
});
const item = (over: Partial<MeetingListItem> = {}): MeetingListItem => ({
  ...meeting(),
  next_start: null,
  next_end: null,
  recurring: false,
  ...over,
});

describe('meetingWhen', () => {
  const now = local(3, 10, 9).getTime(); // Tuesday 10 March 2026, 09:00
  it.each([
    ['a live meeting', item({ status: 'live', next_start: iso(local(3, 2, 8)) }), 'En curso'],
    ['no time at all', item(), ''],
    [
      'today with an end',
      item({ next_start: iso(local(3, 10, 10)), next_end: iso(local(3, 10, 11, 30)) }),
      'Hoy · 10:00–11:30',
    ],
    ['tomorrow without an end', item({ next_start: iso(local(3, 11, 9, 5)) }), 'Mañana · 09:05'],
    [
      'another day',
      item({ next_start: iso(local(3, 3, 10)), next_end: iso(local(3, 3, 11)) }),
      'mar 3 mar · 10:00–11:00',
    ],
    ['only the planned start', item({ scheduled_start: iso(local(3, 16, 15)) }), 'lun 16 mar · 15:00'],
  ])('of %s is "%s"', (_what, m, text) => {
    expect(meetingWhen(m, now)).toBe(text);
  });
});

describe('the next occurrence of a list item', () => {
  const now = Date.parse('2026-06-10T12:30:00.000Z'); // a Wednesday
  const weekly = (over = {}) =>
    eventRow({
      starts_at: '2026-01-07T12:00:00.000Z', // Wednesdays 12:00–13:00 UTC since January
      ends_at: '2026-01-07T13:00:00.000Z',
      rrule: 'FREQ=WEEKLY;BYDAY=WE',
      ...over,
    });

  it.each([
    [
      'a weekly meeting that runs now shows this occurrence',
      weekly(),
      '2026-06-10T12:00:00.000Z',
      '2026-06-10T13:00:00.000Z',
    ],
    [
      'a weekly meeting whose occurrence ended shows next week',
      weekly({ starts_at: '2026-01-07T10:00:00.000Z', ends_at: '2026-01-07T11:00:00.000Z' }),
      '2026-06-17T10:00:00.000Z',
      '2026-06-17T11:00:00.000Z',
    ],
    [
      'an excluded occurrence is skipped',
      weekly({
        starts_at: '2026-01-07T10:00:00.000Z',
        ends_at: '2026-01-07T11:00:00.000Z',
        exdates: ['2026-06-17T10:00:00.000Z'],
      }),
      '2026-06-24T10:00:00.000Z',
      '2026-06-24T11:00:00.000Z',
    ],
    ['a series that is over has none', weekly({ recurrence_until: '2026-03-01T00:00:00.000Z' }), null, null],
  ])('%s', (_what, event, start, end) => {
    const got = listItem({ ...meeting({ scheduled_start: event.starts_at }), event }, now);
    expect([got.recurring, got.next_start, got.next_end]).toEqual([true, start, end]);
  });

  it('a meeting without a rule, or not scheduled, shows its planned times', () => {
    const planned = { scheduled_start: '2026-06-11T09:00:00.000Z', scheduled_end: '2026-06-11T10:00:00.000Z' };
    expect(listItem({ ...meeting(planned), event: eventRow() }, now)).toMatchObject({
      recurring: false,
      next_start: planned.scheduled_start,
      next_end: planned.scheduled_end,
    });
    expect(listItem({ ...meeting({ ...planned, status: 'live' }), event: weekly() }, now)).toMatchObject({
      recurring: true,
      next_start: planned.scheduled_start,
    });
    expect(listItem({ ...meeting(), event: null }, now)).toMatchObject({ next_start: null, next_end: null });
  });
});

describe('upcoming and past', () => {
  const now = Date.parse('2026-06-10T12:00:00.000Z');
  const at = (h: number) => new Date(now + h * 3_600_000).toISOString();
  const rows = [
    item({ id: 'later', next_start: at(48), next_end: at(49) }),
    item({ id: 'over', next_start: at(-3), next_end: at(-2) }),
    item({ id: 'undated' }),
    item({ id: 'live', status: 'live', next_start: at(-200) }),
    item({ id: 'soon', next_start: at(1), next_end: at(2) }),
    item({ id: 'cancelled', status: 'cancelled', next_start: at(5), next_end: at(6) }),
    item({ id: 'running', next_start: at(-1), next_end: at(1) }),
    item({ id: 'series-over', recurring: true }),
    item({ id: 'ended', status: 'ended' }),
  ];

  it('lists live first, then undated, then by start; the rest keeps its loaded order', () => {
    const { upcoming, past } = splitMeetings(rows, now);
    expect(upcoming.map((m) => m.id)).toEqual(['live', 'undated', 'running', 'soon', 'later']);
    expect(past.map((m) => m.id)).toEqual(['over', 'cancelled', 'series-over', 'ended']);
  });
});

describe('the code of a typed or pasted text', () => {
  it.each([
    ['0123456789abcdef0123', '0123456789abcdef0123'],
    ['  0123456789ABCDEF0123  ', '0123456789abcdef0123'],
    ['kavix://reunion?codigo=0123456789ABCDEF0123', '0123456789abcdef0123'],
    ['codigo=x codigo=0123456789abcdef0123', '0123456789abcdef0123'],
    ['0123456789abcdef012', null],
    ['kavix://reunion?codigo=0123456789abcdef0123 y más', null],
    ['0123456789abcdef012g', null],
    ['', null],
  ])('%j gives %j', (text, code) => {
    expect(joinCodeOf(text)).toBe(code);
  });
});
