// The grids drawn in happy-dom; dates use the local-time constructor, so they hold in any zone.
import { fireEvent, render, screen } from '@testing-library/react';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { startOfDay } from '../layout';
import { eventRow } from '../testing/events';
import type { EventOccurrence } from '../types';
import { MonthGrid } from './MonthGrid';
import { halfHourAt, TimeGrid } from './TimeGrid';

const local = (m: number, d: number, h = 0, min = 0) => new Date(2026, m - 1, d, h, min).getTime();
const occ = (id: string, start: number, end: number, over = {}): EventOccurrence => ({
  key: id,
  event: eventRow({ id, title: `T ${id}`, ...over }),
  start,
  end,
  recurring: false,
});
const none = () => {};

describe('MonthGrid', () => {
  it.each([
    [3, 6],
    [6, 5],
  ])('month %i shows %i rows', (month, rows) => {
    const { container } = render(
      <MonthGrid cursor={local(month, 10)} occurrences={[]} responses={new Map()} open={none} create={none} />,
    );
    expect(container.querySelectorAll('[data-day]')).toHaveLength(rows * 7);
  });

  it('shows three chips and the rest as a count; a double click creates at 09:00; answers restyle', () => {
    const list = [1, 2, 3, 4, 5].map((i) => occ(`e${i}`, local(3, 10, 8 + i), local(3, 10, 9 + i)));
    const created: number[] = [];
    const { container } = render(
      <MonthGrid
        cursor={local(3, 10)}
        occurrences={list}
        responses={
          new Map([
            ['e1', 'declined'],
            ['e2', 'pending'],
          ])
        }
        open={none}
        create={(t) => created.push(t)}
      />,
    );
    expect(screen.getByText('+2 más')).toBeInTheDocument();
    expect(container.querySelectorAll('[data-event-chip]')).toHaveLength(3);
    const declined = container.querySelector<HTMLElement>('[data-event-chip="e1"]')!;
    expect(declined.style.textDecoration).toBe('line-through');
    expect(container.querySelector<HTMLElement>('[data-event-chip="e2"]')!.style.borderStyle).toBe('dashed');
    fireEvent.doubleClick(container.querySelector(`[data-day="${local(3, 12)}"]`)!);
    expect(created).toEqual([local(3, 12, 9)]);
  });
});

describe('TimeGrid', () => {
  const week = Array.from({ length: 7 }, (_, i) => new Date(2026, 2, 2 + i));
  const draw = (list: EventOccurrence[]) =>
    render(<TimeGrid days={week} occurrences={list} responses={new Map()} open={none} create={none} />).container;

  it('splits an event over midnight and gives short events 20 px', () => {
    const c = draw([occ('night', local(3, 2, 23), local(3, 3, 1)), occ('short', local(3, 4, 9), local(3, 4, 9, 5))]);
    const night = [...c.querySelectorAll<HTMLElement>('[data-event-block="night"]')];
    expect(night.map((b) => [b.style.top, b.style.height])).toEqual([
      ['1104px', '46px'],
      ['0px', '46px'],
    ]);
    const short = c.querySelector<HTMLElement>('[data-event-block="short"]')!;
    expect(short.style.height).toBe('18px');
    expect(short.textContent).not.toContain('09:00 – 09:05');
  });

  it('puts a 24-hour event into the all-day strip', () => {
    const c = draw([occ('day', local(3, 3, 10), local(3, 4, 10))]);
    expect(c.querySelector('[data-event-block="day"]')).toBeNull();
    expect(screen.getByText('todo el día')).toBeInTheDocument();
    expect(c.querySelectorAll('[data-event-chip="day"]')).toHaveLength(2);
  });

  it.each([
    [0, 0],
    [23, 0],
    [24, 30],
    [71, 60],
    [1151, 1410],
  ])('a click at %i px is the half hour at %i min', (px, min) => {
    expect(halfHourAt(px)).toBe(min);
  });
});

describe('TimeGrid on days whose clock changes (America/Santiago)', () => {
  const zone = process.env.TZ;
  beforeAll(() => {
    process.env.TZ = 'America/Santiago';
  });
  afterAll(() => {
    process.env.TZ = zone;
  });

  // 2026-09-06 skips 00:00-01:00 (the day begins at 01:00, -03:00); on 2026-04-04 the hour
  // 23:00-24:00 is lived twice (-03:00, then -04:00).
  it.each([
    ['the day midnight is skipped', '2026-09-06', '2026-09-06T12:00:00Z', '2026-09-06T13:00:00Z', '432px'],
    ['the day an hour is repeated', '2026-04-04', '2026-04-04T12:00:00Z', '2026-04-04T13:00:00Z', '432px'],
    ['an ordinary day', '2026-03-10', '2026-03-10T12:00:00Z', '2026-03-10T13:00:00Z', '432px'],
  ])('on %s a 09:00 event sits on the 09:00 line and a click there opens 09:00', (_n, day, from, to, top) => {
    const d = startOfDay(Date.parse(`${day}T15:00:00Z`));
    const create = vi.fn();
    const c = render(
      <TimeGrid
        days={[d]}
        occurrences={[occ('nine', Date.parse(from), Date.parse(to))]}
        responses={new Map()}
        open={none}
        create={create}
      />,
    ).container;
    const block = c.querySelector<HTMLElement>('[data-event-block="nine"]')!;
    expect([block.style.top, block.style.height]).toEqual([top, '46px']);
    fireEvent.click(c.querySelector(`[data-day="${d.getTime()}"]`)!, { clientY: 9 * 48 + 1 });
    expect(new Date(create.mock.calls[0]![0] as number).toISOString()).toBe(new Date(from).toISOString());
  });
});
