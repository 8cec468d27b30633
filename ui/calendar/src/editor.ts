// The event editor's form and its save, apart from the dialog: the form filled from a request,
// the start and end it names, its checks, the record it writes and the steps of the save.
import type { Backend } from '@ui/foundation/src/backend/service';
import { recurrenceToRule, ruleToRecurrence } from './recurrence';
import {
  acceptOwnAttendance,
  addAttendees,
  addReminders,
  createMeetingForEvent,
  insertEvent,
  removeAttendees,
  removeReminders,
  syncMeetingFromEvent,
  updateEvent,
  type EventRecord,
} from './services/calendar';
import { COMMON_TIME_ZONES, instantToZoned, localTimeZone, zonedDayStart, zonedToInstant } from './timezones';
import type { CalendarEvent, CalendarKind, EventOccurrence, RecurrenceForm } from './types';

export type EventEditorState =
  | { mode: 'create'; start: number; withMeeting?: boolean }
  | { mode: 'edit'; occurrence: EventOccurrence; scope: 'this' | 'all' };

export interface EditorForm {
  title: string;
  calendar: CalendarKind;
  allDay: boolean;
  startDate: string;
  startTime: string;
  endDate: string;
  endTime: string;
  zone: string;
  location: string;
  description: string;
  recurrence: RecurrenceForm;
  attendees: string[];
  reminders: number[];
  meeting: boolean;
}

// What the save compares against: the form as it was loaded.
export interface EditorBase {
  event: CalendarEvent | null;
  occurrence: EventOccurrence | null;
  scope: 'this' | 'all' | null;
  attendees: string[];
  reminders: { id: string; minutes_before: number }[];
  recurrence: RecurrenceForm | null;
}

const NO_RECURRENCE: RecurrenceForm = { freq: 'none', interval: 1, byweekday: [], until: '' };

export function defaultZone(profileZone: string | null | undefined): string {
  return profileZone || localTimeZone();
}

export function zoneChoices(formZone: string, defaultZ: string): string[] {
  return [...new Set([formZone, defaultZ, localTimeZone(), ...COMMON_TIME_ZONES])];
}

export function initialForm(state: EventEditorState, zone: string, mayCreateMeetings = false): EditorForm {
  if (state.mode === 'create') {
    const s = instantToZoned(state.start, zone);
    const e = instantToZoned(state.start + 3_600_000, zone);
    return {
      title: '',
      calendar: 'personal',
      allDay: false,
      startDate: s.date,
      startTime: s.time,
      endDate: e.date,
      endTime: e.time,
      zone,
      location: '',
      description: '',
      recurrence: NO_RECURRENCE,
      attendees: [],
      reminders: [10],
      meeting: !!state.withMeeting && mayCreateMeetings,
    };
  }
  const { occurrence, scope } = state;
  const ev = occurrence.event;
  const start = scope === 'all' ? Date.parse(ev.starts_at) : occurrence.start;
  const end = scope === 'all' ? Date.parse(ev.ends_at) : occurrence.end;
  const s = instantToZoned(start, ev.timezone);
  const e = instantToZoned(ev.all_day ? end - 1 : end, ev.timezone);
  return {
    title: ev.title,
    calendar: ev.calendar,
    allDay: ev.all_day,
    startDate: s.date,
    startTime: s.time,
    endDate: e.date,
    endTime: e.time,
    zone: ev.timezone,
    location: ev.location ?? '',
    description: ev.description ?? '',
    recurrence: scope === 'all' ? ruleToRecurrence(ev.rrule, ev.recurrence_until, ev.timezone) : NO_RECURRENCE,
    attendees: [],
    reminders: [],
    // The box starts on when the event has a meeting; one occurrence detached from such a series
    // gets a meeting of its own when saved with the box left on.
    meeting: !!ev.meeting_id,
  };
}

// The event already has its meeting (one occurrence detached from a series has none).
export function hasOwnMeeting(base: EditorBase): boolean {
  return !!base.event?.meeting_id && !(base.scope === 'this' && !!base.event.rrule);
}

function nextDate(date: string): string {
  const [y = 1970, m = 1, d = 1] = date.split('-').map(Number);
  return new Date(Date.UTC(y, m - 1, d + 1)).toISOString().slice(0, 10);
}

export function formTimes(form: EditorForm, now = Date.now()): { start: number; end: number } {
  // An all-day event runs from the first instant of its first day to the first of the day after its
  // last one.
  const start = form.startDate
    ? form.allDay
      ? zonedDayStart(form.startDate, form.zone)
      : zonedToInstant(form.startDate, form.startTime, form.zone)
    : now;
  let end = now;
  if (form.endDate) {
    end = form.allDay
      ? zonedDayStart(nextDate(form.endDate), form.zone)
      : zonedToInstant(form.endDate, form.endTime, form.zone);
  }
  return { start, end };
}

export function checkForm(form: EditorForm): string | null {
  if (!form.title.trim()) return 'Escribe un título.';
  const { start, end } = formTimes(form);
  if (end < start) return 'El término debe ser posterior al inicio.';
  return null;
}

function weekdayOf(date: string): number {
  const [y = 1970, m = 1, d = 1] = date.split('-').map(Number);
  return (new Date(Date.UTC(y, m - 1, d)).getUTCDay() + 6) % 7;
}

const sameDays = (a: number[], b: number[]) => a.length === b.length && a.every((x, i) => x === b[i]);

export function buildRecord(form: EditorForm, base: EditorBase): EventRecord {
  const { start, end } = formTimes(form);
  let recurrence = form.recurrence;
  if (recurrence.freq === 'weekly' && recurrence.byweekday.length === 0) {
    recurrence = { ...recurrence, byweekday: [weekdayOf(form.startDate)] };
  }
  let rrule = recurrenceToRule(recurrence);
  let until =
    recurrence.freq !== 'none' && recurrence.until
      ? new Date(zonedToInstant(recurrence.until, '23:59', form.zone)).toISOString()
      : null;
  // A series saved with its repetition untouched keeps its own rule and end: the stored end of a
  // series cut by "this and the following" is not a 23:59 of its day, and a rule the form cannot
  // show (COUNT, monthly by weekday, ...) must not be rewritten.
  const loaded = base.recurrence;
  if (base.event && base.scope === 'all' && loaded && loaded.freq !== 'none' && form.zone === base.event.timezone) {
    if (
      form.recurrence.freq === loaded.freq &&
      Math.max(1, form.recurrence.interval || 1) === loaded.interval &&
      sameDays(form.recurrence.byweekday, loaded.byweekday)
    )
      rrule = base.event.rrule;
    if (form.recurrence.freq !== 'none' && form.recurrence.until === loaded.until) until = base.event.recurrence_until;
  }
  return {
    title: form.title.trim(),
    calendar: form.calendar,
    all_day: form.allDay,
    starts_at: new Date(start).toISOString(),
    ends_at: new Date(end).toISOString(),
    timezone: form.zone,
    location: form.location.trim() || null,
    description: form.description.trim() || null,
    rrule,
    recurrence_until: rrule ? until : null,
  };
}

// Writes the event, its attendees, the user's reminders and its meeting; the id of the row written.
// Errors of the writes that matter end the save; those of removals, of the own acceptance and of
// the meeting's update do not.
export async function saveEvent(
  client: Backend,
  form: EditorForm,
  base: EditorBase,
  orgId: string,
  userId: string,
): Promise<string> {
  const record = buildRecord(form, base);
  let id: string;
  if (!base.event) {
    id = await insertEvent(client, record, orgId, userId);
  } else if (base.scope === 'this' && base.event.rrule && base.occurrence) {
    const exdates = [...(base.event.exdates ?? []), new Date(base.occurrence.start).toISOString()];
    await updateEvent(client, base.event.id, { exdates });
    id = await insertEvent(client, { ...record, rrule: null, recurrence_until: null }, orgId, userId);
  } else {
    await updateEvent(client, base.event.id, record);
    id = base.event.id;
  }
  const initial = new Set(base.attendees);
  await addAttendees(
    client,
    id,
    orgId,
    form.attendees.filter((u) => !initial.has(u)),
  );
  await removeAttendees(
    client,
    id,
    base.attendees.filter((u) => !form.attendees.includes(u)),
  );
  if (form.attendees.length > 0 || form.meeting) await acceptOwnAttendance(client, id, orgId, userId);
  const initialMinutes = new Set(base.reminders.map((r) => r.minutes_before));
  await removeReminders(
    client,
    base.reminders.filter((r) => !form.reminders.includes(r.minutes_before)).map((r) => r.id),
  );
  await addReminders(
    client,
    id,
    orgId,
    userId,
    form.reminders.filter((m) => !initialMinutes.has(m)),
  );
  if (hasOwnMeeting(base)) await syncMeetingFromEvent(client, id);
  else if (form.meeting) await createMeetingForEvent(client, id);
  return id;
}
