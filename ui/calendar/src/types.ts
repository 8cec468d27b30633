// Rows of the calendar tables as the screens read them.

export type CalendarKind = 'personal' | 'org';
export type AttendeeResponse = 'pending' | 'accepted' | 'declined' | 'tentative';

export interface CalendarEvent {
  id: string;
  org_id: string;
  created_by: string;
  title: string;
  calendar: CalendarKind;
  all_day: boolean;
  starts_at: string;
  ends_at: string;
  timezone: string;
  location: string | null;
  description: string | null;
  rrule: string | null;
  recurrence_until: string | null;
  exdates: string[] | null;
  status: 'confirmed' | 'cancelled';
  meeting_id: string | null;
  color: string | null;
}

// One occurrence, made on demand, never stored.
export interface EventOccurrence {
  key: string;
  event: CalendarEvent;
  start: number;
  end: number;
  recurring: boolean;
}

export type Frequency = 'none' | 'daily' | 'weekly' | 'monthly' | 'yearly';

export interface RecurrenceForm {
  freq: Frequency;
  interval: number;
  byweekday: number[]; // 0 = Monday … 6 = Sunday
  until: string; // YYYY-MM-DD or ''
}

export interface EventAttendee {
  event_id: string;
  user_id: string;
  org_id: string;
  response: AttendeeResponse;
}

export interface EventReminder {
  id: string;
  event_id: string;
  user_id: string;
  org_id: string;
  minutes_before: number;
  last_fired_for: string | null;
}

export interface AvailabilityBlock {
  user_id: string;
  starts_at: string;
  ends_at: string;
  timezone?: string | null;
  rrule: string | null;
  recurrence_until: string | null;
  exdates: string[] | null;
}
