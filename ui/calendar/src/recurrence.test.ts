import { describe, expect, it } from 'vitest';
import { describeRecurrence, expandEvent, expandEvents, recurrenceToRule, ruleToRecurrence } from './recurrence';
import { eventRow } from './testing/events';
import { instantToZoned, zonedToInstant } from './timezones';

const t = (s: string) => Date.parse(s);
const iso = (n: number) => new Date(n).toISOString();
const starts = (list: { start: number }[]) => list.map((o) => iso(o.start));

describe('expandEvent: series', () => {
  it.each([
    {
      name: 'daily',
      row: {
        starts_at: '2026-03-02T09:00:00.000Z',
        ends_at: '2026-03-02T10:00:00.000Z',
        rrule: 'FREQ=DAILY;INTERVAL=1',
      },
      from: '2026-03-03T00:00:00Z',
      to: '2026-03-06T00:00:00Z',
      expected: ['2026-03-03T09:00:00.000Z', '2026-03-04T09:00:00.000Z', '2026-03-05T09:00:00.000Z'],
    },
    {
      name: 'weekly with BYDAY, weeks from Monday',
      row: {
        starts_at: '2026-03-04T09:00:00.000Z',
        ends_at: '2026-03-04T09:30:00.000Z',
        rrule: 'RRULE:FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,WE',
      },
      from: '2026-03-01T00:00:00Z',
      to: '2026-03-24T00:00:00Z',
      expected: ['2026-03-04T09:00:00.000Z', '2026-03-16T09:00:00.000Z', '2026-03-18T09:00:00.000Z'],
    },
    {
      name: 'monthly on the 31st skips short months',
      row: {
        starts_at: '2026-01-31T08:00:00.000Z',
        ends_at: '2026-01-31T09:00:00.000Z',
        rrule: 'FREQ=MONTHLY;INTERVAL=1',
      },
      from: '2026-01-01T00:00:00Z',
      to: '2026-06-01T00:00:00Z',
      expected: ['2026-01-31T08:00:00.000Z', '2026-03-31T08:00:00.000Z', '2026-05-31T08:00:00.000Z'],
    },
    {
      name: 'monthly by weekday (first Monday)',
      row: {
        starts_at: '2026-01-05T10:00:00.000Z',
        ends_at: '2026-01-05T11:00:00.000Z',
        rrule: 'FREQ=MONTHLY;BYDAY=1MO',
      },
      from: '2026-02-01T00:00:00Z',
      to: '2026-05-01T00:00:00Z',
      expected: ['2026-02-02T10:00:00.000Z', '2026-03-02T10:00:00.000Z', '2026-04-06T10:00:00.000Z'],
    },
    {
      name: 'COUNT counts from the first occurrence',
      row: { starts_at: '2026-03-02T09:00:00.000Z', ends_at: '2026-03-02T10:00:00.000Z', rrule: 'FREQ=DAILY;COUNT=3' },
      from: '2026-03-03T00:00:00Z',
      to: '2026-03-30T00:00:00Z',
      expected: ['2026-03-03T09:00:00.000Z', '2026-03-04T09:00:00.000Z'],
    },
    {
      name: 'a text UNTIL when recurrence_until is null',
      row: {
        starts_at: '2026-03-02T09:00:00.000Z',
        ends_at: '2026-03-02T10:00:00.000Z',
        rrule: 'FREQ=DAILY;UNTIL=20260304T090000Z',
      },
      from: '2026-03-01T00:00:00Z',
      to: '2026-03-30T00:00:00Z',
      expected: ['2026-03-02T09:00:00.000Z', '2026-03-03T09:00:00.000Z', '2026-03-04T09:00:00.000Z'],
    },
    {
      name: 'recurrence_until at 23:59 of the zone keeps that day only',
      row: {
        starts_at: '2026-03-02T08:00:00.000Z',
        ends_at: '2026-03-02T09:00:00.000Z',
        timezone: 'Europe/Madrid',
        rrule: 'FREQ=DAILY;INTERVAL=1',
        recurrence_until: iso(zonedToInstant('2026-03-04', '23:59', 'Europe/Madrid')),
      },
      from: '2026-03-01T00:00:00Z',
      to: '2026-03-30T00:00:00Z',
      expected: ['2026-03-02T08:00:00.000Z', '2026-03-03T08:00:00.000Z', '2026-03-04T08:00:00.000Z'],
    },
    {
      name: 'an exclusion to the millisecond removes one; one second off removes none',
      row: {
        starts_at: '2026-03-02T09:00:00.000Z',
        ends_at: '2026-03-02T10:00:00.000Z',
        rrule: 'FREQ=DAILY;INTERVAL=1',
        exdates: ['2026-03-03T09:00:00.000Z', '2026-03-04T09:00:01.000Z'],
      },
      from: '2026-03-02T00:00:00Z',
      to: '2026-03-05T00:00:00Z',
      expected: ['2026-03-02T09:00:00.000Z', '2026-03-04T09:00:00.000Z'],
    },
    {
      name: 'an occurrence that began before the window and still runs',
      row: {
        starts_at: '2026-03-01T09:00:00.000Z',
        ends_at: '2026-03-01T13:00:00.000Z',
        rrule: 'FREQ=DAILY;INTERVAL=1',
      },
      from: '2026-03-05T12:00:00Z',
      to: '2026-03-06T12:00:00Z',
      expected: ['2026-03-05T09:00:00.000Z', '2026-03-06T09:00:00.000Z'],
    },
    {
      name: 'Madrid keeps 09:00 across the change to summer time',
      row: {
        starts_at: '2026-03-23T08:00:00.000Z',
        ends_at: '2026-03-23T09:00:00.000Z',
        timezone: 'Europe/Madrid',
        rrule: 'FREQ=WEEKLY;INTERVAL=1',
      },
      from: '2026-03-20T00:00:00Z',
      to: '2026-04-07T00:00:00Z',
      expected: ['2026-03-23T08:00:00.000Z', '2026-03-30T07:00:00.000Z', '2026-04-06T07:00:00.000Z'],
    },
    {
      name: 'New York keeps 09:00 across both changes',
      row: {
        starts_at: '2026-03-02T14:00:00.000Z',
        ends_at: '2026-03-02T15:00:00.000Z',
        timezone: 'America/New_York',
        rrule: 'FREQ=WEEKLY;INTERVAL=1;BYDAY=MO',
      },
      from: '2026-03-01T00:00:00Z',
      to: '2026-03-12T00:00:00Z',
      expected: ['2026-03-02T14:00:00.000Z', '2026-03-09T13:00:00.000Z'],
    },
    {
      name: 'Santiago keeps 09:00 across the fall back of April',
      row: {
        starts_at: '2026-03-30T12:00:00.000Z',
        ends_at: '2026-03-30T13:00:00.000Z',
        timezone: 'America/Santiago',
        rrule: 'FREQ=WEEKLY;INTERVAL=1',
      },
      from: '2026-03-29T00:00:00Z',
      to: '2026-04-10T00:00:00Z',
      expected: ['2026-03-30T12:00:00.000Z', '2026-04-06T13:00:00.000Z'],
    },
    {
      name: 'Santiago: a daily 00:30 meets the skipped midnight of 6 September',
      row: {
        starts_at: '2026-09-04T04:30:00.000Z',
        ends_at: '2026-09-04T05:00:00.000Z',
        timezone: 'America/Santiago',
        rrule: 'FREQ=DAILY;INTERVAL=1',
      },
      from: '2026-09-04T00:00:00Z',
      to: '2026-09-07T12:00:00Z',
      expected: [
        '2026-09-04T04:30:00.000Z',
        '2026-09-05T04:30:00.000Z',
        '2026-09-06T03:30:00.000Z',
        '2026-09-07T03:30:00.000Z',
      ],
    },
    {
      name: 'an occurrence of three days that began two days before the window is in it',
      row: {
        starts_at: '2026-03-02T10:00:00.000Z',
        ends_at: '2026-03-05T10:00:00.000Z',
        rrule: 'FREQ=WEEKLY;INTERVAL=1',
      },
      from: '2026-03-11T00:00:00Z',
      to: '2026-03-12T00:00:00Z',
      expected: ['2026-03-09T10:00:00.000Z'],
    },
  ])('$name', ({ row, from, to, expected }) => {
    const list = expandEvent(eventRow(row), t(from), t(to));
    expect(starts(list)).toEqual(expected);
    for (const o of list) {
      expect(o.key).toBe(`e1:${o.start}`);
      expect(o.recurring).toBe(true);
      expect(o.end - o.start).toBe(t(row.ends_at) - t(row.starts_at));
    }
  });

  it('keeps the zone wall-clock time of day while the UTC time moves', () => {
    const list = expandEvent(
      eventRow({
        starts_at: '2026-03-30T12:00:00.000Z',
        ends_at: '2026-03-30T13:00:00.000Z',
        timezone: 'America/Santiago',
        rrule: 'FREQ=WEEKLY;INTERVAL=1',
      }),
      t('2026-03-29T00:00:00Z'),
      t('2026-04-10T00:00:00Z'),
    );
    expect(list.map((o) => instantToZoned(o.start, 'America/Santiago').time)).toEqual(['09:00', '09:00']);
  });

  it('stops after more than 1,000 occurrences', () => {
    const list = expandEvent(
      eventRow({ rrule: 'FREQ=DAILY;INTERVAL=1' }),
      t('2026-03-01T00:00:00Z'),
      t('2031-03-01T00:00:00Z'),
    );
    expect(list).toHaveLength(1001);
  });

  it('excludes a zero-length occurrence starting exactly at the window start', () => {
    const row = eventRow({
      starts_at: '2026-03-02T09:00:00.000Z',
      ends_at: '2026-03-02T09:00:00.000Z',
      rrule: 'FREQ=DAILY;INTERVAL=1',
    });
    expect(starts(expandEvent(row, t('2026-03-03T09:00:00Z'), t('2026-03-03T12:00:00Z')))).toEqual([]);
  });
});

describe('expandEvent: single events and cancellations', () => {
  const from = t('2026-03-02T12:00:00Z');
  const to = t('2026-03-02T14:00:00Z');
  it.each([
    ['ends exactly at the window start', '2026-03-02T11:00:00.000Z', '2026-03-02T12:00:00.000Z', 0],
    ['starts exactly at the window end', '2026-03-02T14:00:00.000Z', '2026-03-02T15:00:00.000Z', 0],
    ['zero length at the window start', '2026-03-02T12:00:00.000Z', '2026-03-02T12:00:00.000Z', 1],
    ['overlaps the window', '2026-03-02T13:30:00.000Z', '2026-03-02T15:00:00.000Z', 1],
  ])('%s', (_name, starts_at, ends_at, count) => {
    const list = expandEvent(eventRow({ starts_at, ends_at }), from, to);
    expect(list).toHaveLength(count);
    if (count) expect(list[0]).toMatchObject({ key: 'e1', recurring: false });
  });

  it.each([null, 'FREQ=DAILY;INTERVAL=1'])('a cancelled event has no occurrence (rule %s)', (rrule) => {
    expect(
      expandEvent(eventRow({ rrule, status: 'cancelled' }), t('2026-01-01T00:00:00Z'), t('2027-01-01T00:00:00Z')),
    ).toEqual([]);
  });

  it('sorts by start, the longer first on equal starts, input order otherwise', () => {
    const hour = eventRow({ id: 'hour', starts_at: '2026-03-02T00:00:00.000Z', ends_at: '2026-03-02T01:00:00.000Z' });
    const day = eventRow({
      id: 'day',
      all_day: true,
      starts_at: '2026-03-02T00:00:00.000Z',
      ends_at: '2026-03-03T00:00:00.000Z',
    });
    const twin = eventRow({ id: 'twin', starts_at: '2026-03-02T00:00:00.000Z', ends_at: '2026-03-02T01:00:00.000Z' });
    const early = eventRow({ id: 'early', starts_at: '2026-03-01T23:00:00.000Z', ends_at: '2026-03-02T00:30:00.000Z' });
    const list = expandEvents([hour, day, twin, early], t('2026-03-01T00:00:00Z'), t('2026-03-04T00:00:00Z'));
    expect(list.map((o) => o.key)).toEqual(['early', 'day', 'hour', 'twin']);
  });
});

describe('rule text and the form', () => {
  it.each([
    [{ freq: 'weekly', interval: 0, byweekday: [2, 0], until: '' }, 'FREQ=WEEKLY;INTERVAL=1;BYDAY=WE,MO'],
    [{ freq: 'weekly', interval: 3, byweekday: [], until: '' }, 'FREQ=WEEKLY;INTERVAL=3'],
    [{ freq: 'monthly', interval: 2, byweekday: [1], until: '' }, 'FREQ=MONTHLY;INTERVAL=2'],
    [{ freq: 'none', interval: 1, byweekday: [], until: '' }, null],
  ] as const)('recurrenceToRule %j', (form, text) => {
    expect(recurrenceToRule({ ...form, byweekday: [...form.byweekday] })).toBe(text);
  });

  it.each([
    ['FREQ=HOURLY', null, { freq: 'weekly', interval: 1, byweekday: [], until: '' }],
    ['RRULE:FREQ=WEEKLY;INTERVAL=2;BYDAY=FR,MO', null, { freq: 'weekly', interval: 2, byweekday: [4, 0], until: '' }],
    ['FREQ=MONTHLY;BYDAY=1MO', null, { freq: 'monthly', interval: 1, byweekday: [0], until: '' }],
    [
      'FREQ=DAILY;INTERVAL=1',
      '2026-06-30T21:59:00.000Z',
      { freq: 'daily', interval: 1, byweekday: [], until: '2026-06-30' },
    ],
    [null, null, { freq: 'none', interval: 1, byweekday: [], until: '' }],
  ])('ruleToRecurrence %s', (text, until, form) => {
    expect(ruleToRecurrence(text, until, 'Europe/Madrid')).toEqual(form);
  });

  it.each([
    ['FREQ=WEEKLY;INTERVAL=2;BYDAY=FR,MO', 'Cada 2 semanas (lunes, viernes)'],
    ['FREQ=DAILY;INTERVAL=1', 'Todos los días'],
    ['FREQ=DAILY;INTERVAL=3', 'Cada 3 días'],
    ['FREQ=MONTHLY;INTERVAL=1', 'Cada mes'],
    ['FREQ=YEARLY;INTERVAL=2', 'Cada 2 años'],
    [null, 'No se repite'],
  ])('describeRecurrence %s', (text, summary) => {
    expect(describeRecurrence(text)).toBe(summary);
  });
});
