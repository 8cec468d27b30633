// The reminder scheduler without React: every 30 s a pass works out which of the user's reminders
// are due for which occurrence and fires each once. The backend stores the mark with the
// notification in one step and refuses a second firing, so a reload fires nothing twice; a firing
// that failed is tried again once the next load has replaced the local mark, while still due.
import { expandEvent } from './recurrence';
import type { CalendarEvent } from './types';

export const PASS_MS = 30_000;
export const RELOAD_MS = 300_000;
export const CHANGE_DELAY_MS = 500;
const LATE_MS = 600_000;
const BEGUN_MS = 900_000;

export { CALENDAR_EVENT, notifyCalendarChanged } from './calendarEvents';

export interface ReminderRow {
  id: string;
  minutes_before: number;
  last_fired_for: string | null;
  event: CalendarEvent | null;
}

export interface SchedulerDeps {
  load(): Promise<ReminderRow[]>;
  fire(reminderId: string, occurrenceIso: string): Promise<void>;
  now(): number;
}

// The occurrences of one reminder due at `now`, as their starts.
export function dueOccurrences(row: ReminderRow, now: number): number[] {
  if (!row.event) return [];
  const m = row.minutes_before * 60_000;
  const mark = row.last_fired_for ? Date.parse(row.last_fired_for) : null;
  return expandEvent(row.event, now - LATE_MS, now + m + 60_000)
    .map((o) => o.start)
    .filter((start) => {
      const fireAt = start - m;
      if (fireAt > now || now - fireAt > LATE_MS || start < now - BEGUN_MS) return false;
      return mark === null || mark < start;
    });
}

export class ReminderScheduler {
  private rows: ReminderRow[] = [];
  private loadedAt = 0;
  private stopped = false;
  private timers = new Set<ReturnType<typeof setTimeout>>();
  private interval: ReturnType<typeof setInterval> | null = null;
  // Occurrences being fired by a pass that still waits on the backend: an overlapping pass skips them.
  private firing = new Set<string>();

  constructor(private deps: SchedulerDeps) {}

  start(): void {
    void this.pass();
    this.interval = setInterval(() => void this.pass(), PASS_MS);
  }

  stop(): void {
    this.stopped = true;
    if (this.interval) clearInterval(this.interval);
    for (const t of this.timers) clearTimeout(t);
    this.timers.clear();
  }

  // A change on the channel: reload and pass shortly after.
  changed(): void {
    this.loadedAt = 0;
    const t = setTimeout(() => {
      this.timers.delete(t);
      void this.pass();
    }, CHANGE_DELAY_MS);
    this.timers.add(t);
  }

  // The calendar screens saved or deleted something: reload and pass at once.
  calendarChanged(): void {
    this.loadedAt = 0;
    void this.pass();
  }

  async pass(): Promise<void> {
    if (this.stopped) return;
    if (this.deps.now() - this.loadedAt > RELOAD_MS) {
      let rows: ReminderRow[] = [];
      try {
        rows = (await this.deps.load()).filter((r) => r.event);
      } catch {
        rows = [];
      }
      if (this.stopped) return;
      this.rows = rows;
      this.loadedAt = this.deps.now();
    }
    const now = this.deps.now();
    for (const row of this.rows) {
      for (const start of dueOccurrences(row, now)) {
        const key = `${row.id}:${start}`;
        if (this.firing.has(key)) continue;
        if (this.stopped) return;
        this.firing.add(key);
        const iso = new Date(start).toISOString();
        try {
          await this.deps.fire(row.id, iso);
        } catch {
          // Not reported: the local mark below stands until the next load brings the backend's.
        }
        this.firing.delete(key);
        // The mark goes on the row now cached: a pass that reloaded meanwhile replaced this one.
        const cached = this.rows.find((r) => r.id === row.id);
        if (cached && (!cached.last_fired_for || Date.parse(cached.last_fired_for) < start))
          cached.last_fired_for = iso;
      }
    }
  }
}
