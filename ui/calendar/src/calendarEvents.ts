// The window event the calendar screens raise after they saved or deleted an event, so that the
// reminder scheduler reloads at once. Kept apart from the scheduler, which loads on demand.
export const CALENDAR_EVENT = 'kavix:calendar';

export function notifyCalendarChanged(): void {
  window.dispatchEvent(new Event(CALENDAR_EVENT));
}
