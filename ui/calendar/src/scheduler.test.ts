import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { dueOccurrences, ReminderScheduler, type ReminderRow } from './scheduler';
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
  let store: Map<string, string>;
  const storage = {
    getItem: (k: string) => store.get(k) ?? null,
    setItem: (k: string, v: string) => void store.set(k, v),
  };

  beforeEach(() => {
    vi.useFakeTimers();
    store = new Map();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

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
      storage,
      storageKey: 'kavix-cal-fired:u:o',
    });
    return { scheduler, fired, loads };
  }

  it('fires once over many passes, then again for the next occurrence of the series', async () => {
    vi.setSystemTime(t('2026-03-02T14:49:00Z'));
    // The backend never stores the mark here: the scheduler alone must keep it.
    const { scheduler, fired } = make(() => [reminder({}, { rrule: 'FREQ=DAILY;INTERVAL=1' })]);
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

  it('fires nothing for a reminder that came due 20 minutes before it started', async () => {
    vi.setSystemTime(t('2026-03-02T15:10:00Z'));
    const { scheduler, fired } = make(() => [reminder()]);
    scheduler.start();
    await vi.advanceTimersByTimeAsync(5 * 60_000);
    expect(fired).toEqual([]);
    scheduler.stop();
  });

  it('does not fire twice after a reload of the page', async () => {
    vi.setSystemTime(t('2026-03-02T14:51:00Z'));
    const first = make(() => [reminder()]);
    first.scheduler.start();
    await vi.advanceTimersByTimeAsync(0);
    expect(first.fired).toHaveLength(1);
    first.scheduler.stop();
    // A new page reads rows whose mark the backend has not stored (the call was lost).
    const second = make(() => [reminder()]);
    second.scheduler.start();
    await vi.advanceTimersByTimeAsync(2 * 60_000);
    expect(second.fired).toEqual([]);
    second.scheduler.stop();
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
      storage,
      storageKey: 'k',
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
