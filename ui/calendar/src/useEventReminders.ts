// The reminder scheduler while a company is open (the layout mounts it). The scheduler and the
// recurrence rules it expands load on demand, after the first screen, not with the frame.
import { useEffect } from 'react';
import { useBackend } from '@ui/foundation/src/backend/BackendProvider';
import { useSession } from '@ui/frame/src/session/SessionProvider';
import { CALENDAR_EVENT } from './calendarEvents';
import type { ReminderScheduler } from './scheduler';
import { fireReminder, loadReminderRows, subscribeReminders } from './services/calendar';

export function useEventReminders(): void {
  const client = useBackend();
  const { current, session } = useSession();
  const orgId = current?.org.id ?? null;
  const userId = session?.user.id ?? null;
  useEffect(() => {
    if (!orgId || !userId) return;
    let scheduler: ReminderScheduler | null = null;
    let ended = false;
    void import('./scheduler').then(({ ReminderScheduler }) => {
      if (ended) return;
      scheduler = new ReminderScheduler({
        load: () => loadReminderRows(client, orgId, userId),
        fire: (id, iso) => fireReminder(client, id, iso),
        now: () => Date.now(),
      });
      scheduler.start();
    });
    const unsubscribe = subscribeReminders(client, orgId, userId, () => scheduler?.changed());
    const onCalendar = () => scheduler?.calendarChanged();
    window.addEventListener(CALENDAR_EVENT, onCalendar);
    return () => {
      ended = true;
      scheduler?.stop();
      unsubscribe();
      window.removeEventListener(CALENDAR_EVENT, onCalendar);
    };
  }, [client, orgId, userId]);
}
