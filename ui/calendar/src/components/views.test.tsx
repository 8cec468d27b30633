// The grids drawn in happy-dom; dates use the local-time constructor, so they hold in any zone.
import { fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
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
