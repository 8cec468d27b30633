// The reminder scheduler without React: every 30 s a pass works out which of the user's reminders
// are due for which occurrence and fires each once. Fired occurrences are also remembered in local
// storage, so a reload of the page before the backend's mark arrives fires nothing twice.
import { expandEvent } from './recurrence';
import type { CalendarEvent } from './types';

export const PASS_MS = 30_000;
export const RELOAD_MS = 300_000;
export const CHANGE_DELAY_MS = 500;
const LATE_MS = 600_000;
const BEGUN_MS = 900_000;
const KEEP_FIRED_MS = 2 * 86_400_000;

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
  storage: Pick<Storage, 'getItem' | 'setItem'> | null;
  storageKey: string;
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
  private fired: Map<string, number>;
  private firing = new Set<string>();

  constructor(private deps: SchedulerDeps) {
    this.fired = this.readFired();
  }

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
        // Fired before (also by an earlier page of this session) or being fired by an overlapping pass.
        if (this.fired.has(key) || this.firing.has(key)) continue;
        if (this.stopped) return;
        this.firing.add(key);
        const iso = new Date(start).toISOString();
        try {
          await this.deps.fire(row.id, iso);
        } catch {
          // not reported; the mark below stands either way
        }
        this.firing.delete(key);
        this.remember(key, start);
        if (!row.last_fired_for || Date.parse(row.last_fired_for) < start) row.last_fired_for = iso;
      }
    }
  }

  private readFired(): Map<string, number> {
    const map = new Map<string, number>();
    try {
      const raw = this.deps.storage?.getItem(this.deps.storageKey);
      const parsed: unknown = raw ? JSON.parse(raw) : {};
      if (parsed && typeof parsed === 'object') {
        for (const [k, v] of Object.entries(parsed as Record<string, unknown>))
          if (typeof v === 'number') map.set(k, v);
      }
    } catch {
      // unreadable storage counts as empty
    }
    return map;
  }

  private remember(key: string, start: number): void {
    const cutoff = this.deps.now() - KEEP_FIRED_MS;
    for (const [k, s] of this.fired) if (s < cutoff) this.fired.delete(k);
    this.fired.set(key, start);
    try {
      this.deps.storage?.setItem(this.deps.storageKey, JSON.stringify(Object.fromEntries(this.fired)));
    } catch {
      // a full or refused storage only loses the reload protection
    }
  }
}

export function firedStorageKey(userId: string, orgId: string): string {
  return `kavix-cal-fired:${userId}:${orgId}`;
}
