import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { dueOccurrences, ReminderScheduler, type ReminderRow, type SchedulerDeps } from './scheduler';
import { eventRow } from './testing/events';

const t = (s: string) => Date.parse(s);

function reminder(over: Partial<ReminderRow> = {}, event = {}): ReminderRow {
  return {
    id: 'r1',
    minutes_before: 10,
    last_fired_for: null,
    event: eventRow({ starts_at: '2026-03-02T15:00:00.000Z', ends_at: '2026-03-02T16:00:00.000Z', ...event }),
    ...over,
  };
}

describe('which occurrences are due', () => {
  it.each([
    ['10 min before, at 14:49:59', {}, '2026-03-02T14:49:59Z', []],
    ['10 min before, at 14:50:00', {}, '2026-03-02T14:50:00Z', ['2026-03-02T15:00:00.000Z']],
    ['10 min before, at 15:00:00', {}, '2026-03-02T15:00:00Z', ['2026-03-02T15:00:00.000Z']],
    ['10 min before, at 15:00:01 (more than 10 minutes late)', {}, '2026-03-02T15:00:01Z', []],
    ['at the start, 10 minutes after it', { minutes_before: 0 }, '2026-03-02T15:10:00Z', ['2026-03-02T15:00:00.000Z']],
    ['one day before, at 23 h 50 min', { minutes_before: 1440 }, '2026-03-01T15:10:00Z', ['2026-03-02T15:00:00.000Z']],
    ['one day before, at 23 h 49 min', { minutes_before: 1440 }, '2026-03-01T15:11:00Z', []],
    ['already fired for it', { last_fired_for: '2026-03-02T15:00:00.000Z' }, '2026-03-02T14:55:00Z', []],
    ['no event', { event: null }, '2026-03-02T14:55:00Z', []],
  ])('%s', (_name, over, now, expected) => {
    expect(
      dueOccurrences(reminder(over as Partial<ReminderRow>), t(now)).map((s) => new Date(s).toISOString()),
    ).toEqual(expected);
  });

  it('fires a daily series once per occurrence', () => {
    const row = reminder({ last_fired_for: '2026-03-02T15:00:00.000Z' }, { rrule: 'FREQ=DAILY;INTERVAL=1' });
    expect(dueOccurrences(row, t('2026-03-02T14:55:00Z'))).toEqual([]);
    expect(dueOccurrences(row, t('2026-03-03T14:55:00Z'))).toEqual([t('2026-03-03T15:00:00Z')]);
  });

  it('fires nothing for a cancelled event', () => {
    expect(dueOccurrences(reminder({}, { status: 'cancelled' }), t('2026-03-02T14:55:00Z'))).toEqual([]);
  });
});

describe('ReminderScheduler', () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  // A backend that stores the mark with the firing, or refuses the call while `refusing` is set.
  function backend(event = {}) {
    const stored = reminder({}, event);
    const fired: [string, string][] = [];
    const state = { refusing: false, loads: 0 };
    const deps: SchedulerDeps = {
      load: async () => {
        state.loads += 1;
        return [{ ...stored }];
      },
      fire: async (id, iso) => {
        if (state.refusing) throw new Error('fetch failed');
        if (stored.last_fired_for && Date.parse(stored.last_fired_for) >= Date.parse(iso)) return;
        stored.last_fired_for = iso;
        fired.push([id, iso]);
      },
      now: () => Date.now(),
    };
    return { deps, fired, state };
  }

  function make(rows: () => ReminderRow[]) {
    const fired: [string, string][] = [];
    const loads = { count: 0 };
    const scheduler = new ReminderScheduler({
      load: async () => {
        loads.count += 1;
        return rows();
      },
      fire: async (id, iso) => {
        fired.push([id, iso]);
      },
      now: () => Date.now(),
    });
    return { scheduler, fired, loads };
  }

  it('fires once over many passes and reloads, then again for the next occurrence of the series', async () => {
    vi.setSystemTime(t('2026-03-02T14:49:00Z'));
    const { deps, fired } = backend({ rrule: 'FREQ=DAILY;INTERVAL=1' });
    const scheduler = new ReminderScheduler(deps);
    scheduler.start();
    await vi.advanceTimersByTimeAsync(15 * 60_000);
    expect(fired).toEqual([['r1', '2026-03-02T15:00:00.000Z']]);
    vi.setSystemTime(t('2026-03-03T14:45:00Z'));
    await vi.advanceTimersByTimeAsync(10 * 60_000);
    expect(fired).toEqual([
      ['r1', '2026-03-02T15:00:00.000Z'],
      ['r1', '2026-03-03T15:00:00.000Z'],
    ]);
    scheduler.stop();
  });

  it('a firing that failed is tried again after the next load, while at most 10 minutes late', async () => {
    vi.setSystemTime(t('2026-03-02T14:50:00Z'));
    const { deps, fired, state } = backend();
    state.refusing = true;
    const scheduler = new ReminderScheduler(deps);
    scheduler.start();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(fired).toEqual([]);
    state.refusing = false;
    // The local mark holds until the load 300 s after the first one, which brings the backend's (none).
    await vi.advanceTimersByTimeAsync(200_000);
    expect(fired).toEqual([]);
    await vi.advanceTimersByTimeAsync(100_000);
    expect(fired).toEqual([['r1', '2026-03-02T15:00:00.000Z']]);
    expect(state.loads).toBe(2);
    scheduler.stop();
  });

  it('fires nothing for a reminder that came due 20 minutes before it started', async () => {
    vi.setSystemTime(t('2026-03-02T15:10:00Z'));
    const { scheduler, fired } = make(() => [reminder()]);
    scheduler.start();
    await vi.advanceTimersByTimeAsync(5 * 60_000);
    expect(fired).toEqual([]);
    scheduler.stop();
  });

  it('does not fire twice after a reload of the page, and keeps nothing in local storage', async () => {
    vi.setSystemTime(t('2026-03-02T14:51:00Z'));
    const { deps, fired } = backend();
    const first = new ReminderScheduler(deps);
    first.start();
    await vi.advanceTimersByTimeAsync(0);
    expect(fired).toHaveLength(1);
    first.stop();
    // A new page loads the mark the backend stored with the firing.
    const second = new ReminderScheduler(deps);
    second.start();
    await vi.advanceTimersByTimeAsync(2 * 60_000);
    expect(fired).toHaveLength(1);
    second.stop();
    expect(localStorage.length).toBe(0);
  });

  it('reloads after a change and at most every 300 s otherwise; stops for good', async () => {
    vi.setSystemTime(t('2026-03-02T12:00:00Z'));
    let rows: ReminderRow[] = [];
    const { scheduler, fired, loads } = make(() => rows);
    scheduler.start();
    await vi.advanceTimersByTimeAsync(120_000);
    expect(loads.count).toBe(1);
    rows = [reminder({}, { starts_at: '2026-03-02T12:05:00.000Z', ends_at: '2026-03-02T12:30:00.000Z' })];
    scheduler.calendarChanged();
    await vi.advanceTimersByTimeAsync(0);
    expect(loads.count).toBe(2);
    expect(fired).toEqual([['r1', '2026-03-02T12:05:00.000Z']]);
    scheduler.changed();
    await vi.advanceTimersByTimeAsync(499);
    expect(loads.count).toBe(2);
    await vi.advanceTimersByTimeAsync(1);
    expect(loads.count).toBe(3);
    scheduler.stop();
    await vi.advanceTimersByTimeAsync(600_000);
    expect(loads.count).toBe(3);
  });

  it('fires one occurrence once when passes overlap while the backend is slow', async () => {
    vi.setSystemTime(t('2026-03-02T14:51:00Z'));
    let release: () => void = () => {};
    const calls: string[] = [];
    const scheduler = new ReminderScheduler({
      load: async () => [reminder()],
      fire: (id) => {
        calls.push(id);
        return new Promise<void>((r) => {
          release = r;
        });
      },
      now: () => Date.now(),
    });
    scheduler.start();
    await vi.advanceTimersByTimeAsync(0);
    scheduler.calendarChanged();
    await vi.advanceTimersByTimeAsync(30_000);
    release();
    await vi.advanceTimersByTimeAsync(30_000);
    expect(calls).toEqual(['r1']);
    scheduler.stop();
  });
});
