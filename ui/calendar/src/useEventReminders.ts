// The reminder scheduler while a company is open (the layout mounts it).
import { useEffect } from 'react';
import { useBackend } from '@ui/foundation/src/backend/BackendProvider';
import { useSession } from '@ui/frame/src/session/SessionProvider';
import { CALENDAR_EVENT, ReminderScheduler } from './scheduler';
import { fireReminder, loadReminderRows, subscribeReminders } from './services/calendar';

export function useEventReminders(): void {
  const client = useBackend();
  const { current, session } = useSession();
  const orgId = current?.org.id ?? null;
  const userId = session?.user.id ?? null;
  useEffect(() => {
    if (!orgId || !userId) return;
    const scheduler = new ReminderScheduler({
      load: () => loadReminderRows(client, orgId, userId),
      fire: (id, iso) => fireReminder(client, id, iso),
      now: () => Date.now(),
    });
    const unsubscribe = subscribeReminders(client, orgId, userId, () => scheduler.changed());
    const onCalendar = () => scheduler.calendarChanged();
    window.addEventListener(CALENDAR_EVENT, onCalendar);
    scheduler.start();
    return () => {
      scheduler.stop();
      unsubscribe();
      window.removeEventListener(CALENDAR_EVENT, onCalendar);
    };
  }, [client, orgId, userId]);
}
