// Dates are built with the local-time constructor, so these hold in any machine zone.
import { describe, expect, it } from 'vitest';
import { calendarRange, calendarTitle, eventColor, layoutDayColumns, monthRows, nextHalfHour } from './layout';
import { eventRow } from './testing/events';
import type { EventOccurrence } from './types';

const local = (y: number, m: number, d: number, h = 0, min = 0) => new Date(y, m - 1, d, h, min).getTime();

function occ(id: string, start: number, end: number): EventOccurrence {
  return { key: id, event: eventRow({ id }), start, end, recurring: false };
}

describe('layoutDayColumns', () => {
  const day = local(2026, 3, 2);
  const h = (hh: number, mm = 0) => local(2026, 3, 2, hh, mm);
  const placed = (list: EventOccurrence[]) =>
    Object.fromEntries(layoutDayColumns(list, day).map((b) => [b.occurrence.key, [b.col, b.cols]]));

  it.each([
    {
      name: 'a chain of overlaps shares one group; a free column is reused',
      list: [occ('a', h(9), h(10)), occ('b', h(9, 30), h(11)), occ('c', h(10), h(10, 30))],
      expected: { a: [0, 2], b: [1, 2], c: [0, 2] },
    },
    {
      name: 'touching events form separate groups',
      list: [occ('a', h(9), h(10)), occ('b', h(10), h(11))],
      expected: { a: [0, 1], b: [0, 1] },
    },
    {
      name: 'short events count as 20 minutes',
      list: [occ('a', h(9), h(9, 5)), occ('b', h(9, 10), h(9, 40))],
      expected: { a: [0, 2], b: [1, 2] },
    },
    {
      name: 'three at once take three columns, the longer first',
      list: [occ('s', h(9), h(9, 30)), occ('l', h(9), h(12)), occ('m', h(9), h(10))],
      expected: { l: [0, 3], m: [1, 3], s: [2, 3] },
    },
    {
      name: 'an event from the day before is cut at midnight',
      list: [occ('night', local(2026, 3, 1, 23), h(1)), occ('b', h(0, 30), h(2))],
      expected: { night: [0, 2], b: [1, 2] },
    },
  ])('$name', ({ list, expected }) => {
    expect(placed(list)).toEqual(expected);
  });
});

describe('ranges and titles', () => {
  it.each([
    ['month', local(2026, 3, 15), local(2026, 2, 23), local(2026, 4, 7) - 1],
    ['week', local(2026, 3, 4, 15), local(2026, 3, 2), local(2026, 3, 9)],
    ['day', local(2026, 3, 4, 15), local(2026, 3, 4), local(2026, 3, 5)],
  ] as const)('%s range', (view, cursor, from, to) => {
    expect(calendarRange(view, cursor)).toEqual({ from, to });
  });

  it.each([
    [local(2026, 3, 10), 6],
    [local(2026, 6, 10), 5],
  ])('month rows of %s', (cursor, rows) => {
    expect(monthRows(cursor)).toBe(rows);
  });

  it.each([
    ['month', local(2026, 3, 10), 'Marzo 2026'],
    ['day', local(2026, 3, 2), 'Lunes 2 de marzo 2026'],
    ['week', local(2026, 3, 4), '2 – 8 de marzo 2026'],
    ['week', local(2026, 4, 1), '30 mar – 5 abr 2026'],
  ] as const)('%s title', (view, cursor, title) => {
    expect(calendarTitle(view, cursor)).toBe(title);
  });

  it.each([
    [local(2026, 3, 2, 10, 0), local(2026, 3, 2, 10, 30)],
    [local(2026, 3, 2, 10, 10), local(2026, 3, 2, 10, 30)],
    [local(2026, 3, 2, 10, 30), local(2026, 3, 2, 11, 0)],
    [local(2026, 3, 2, 23, 45), local(2026, 3, 3, 0, 0)],
  ])('next half hour after %s', (now, next) => {
    expect(nextHalfHour(now)).toBe(next);
  });

  it.each([
    [{ color: '#123456', meeting_id: 'm', calendar: 'org' as const }, '#123456'],
    [{ meeting_id: 'm', calendar: 'org' as const }, '#0284C7'],
    [{ calendar: 'org' as const }, '#0FB5A0'],
    [{}, 'var(--color-primary)'],
  ])('colour of %j', (over, colour) => {
    expect(eventColor({ key: 'k', event: eventRow(over), start: 0, end: 0, recurring: false })).toBe(colour);
  });
});
