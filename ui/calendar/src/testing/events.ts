// Event rows for the calendar's tests.
import type { CalendarEvent } from '../types';

export function eventRow(over: Partial<CalendarEvent> = {}): CalendarEvent {
  return {
    id: 'e1',
    org_id: 'org-1',
    created_by: 'user-1',
    title: 'Reunión',
    calendar: 'personal',
    all_day: false,
    starts_at: '2026-03-02T12:00:00.000Z',
    ends_at: '2026-03-02T13:00:00.000Z',
    timezone: 'UTC',
    location: null,
    description: null,
    rrule: null,
    recurrence_until: null,
    exdates: null,
    status: 'confirmed',
    meeting_id: null,
    color: null,
    ...over,
  };
}
