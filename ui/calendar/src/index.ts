// What other subsystems use of the calendar.
export type {
  CalendarEvent,
  EventOccurrence,
  RecurrenceForm,
  EventAttendee,
  EventReminder,
  AvailabilityBlock,
} from './types';
export {
  expandEvent,
  expandEvents,
  buildRule,
  describeRecurrence,
  recurrenceToRule,
  ruleToRecurrence,
} from './recurrence';
export {
  COMMON_TIME_ZONES,
  fromZoneWallClock,
  instantToZoned,
  localTimeZone,
  toZoneWallClock,
  zonedToInstant,
  zoneFormatter,
  zoneOffset,
} from './timezones';
export { notifyCalendarChanged } from './calendarEvents';
export { REMINDER_OPTIONS } from './reminders';
export { useEventReminders } from './useEventReminders';
export { calendarRoutes } from './routes';
export { administersMeeting, cancelMeeting } from './services/calendar';
