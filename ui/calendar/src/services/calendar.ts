// The calendar's reads, writes and channels: plain functions taking the client first.
import { unwrap, type Backend } from '@ui/foundation/src/backend/service';
import type { ReminderRow } from '../scheduler';
import type { AttendeeResponse, AvailabilityBlock, CalendarEvent, CalendarKind } from '../types';

let channelSerial = 0;
// Each subscription gets its own topic, so a channel still leaving never stands in for a new one.
const topic = (base: string) => `${base}:${++channelSerial}`;

// --- the calendar page ----------------------------------------------------------------------------

// A failed load is an empty calendar.
export async function loadEvents(client: Backend, orgId: string, from: number, to: number): Promise<CalendarEvent[]> {
  try {
    const { data, error } = await client
      .from('calendar_events')
      .select('*')
      .eq('org_id', orgId)
      .eq('status', 'confirmed')
      .or(
        `rrule.not.is.null,and(starts_at.lt.${new Date(to).toISOString()},ends_at.gte.${new Date(from).toISOString()})`,
      )
      .limit(2000);
    return error ? [] : ((data ?? []) as CalendarEvent[]);
  } catch {
    return [];
  }
}

export async function loadResponses(
  client: Backend,
  orgId: string,
  userId: string,
): Promise<Map<string, AttendeeResponse>> {
  const { data, error } = await client
    .from('event_attendees')
    .select('event_id,response')
    .eq('user_id', userId)
    .eq('org_id', orgId);
  const rows = error ? [] : ((data ?? []) as { event_id: string; response: AttendeeResponse }[]);
  return new Map(rows.map((r) => [r.event_id, r.response]));
}

export async function loadEvent(client: Backend, id: string): Promise<CalendarEvent | null> {
  const { data, error } = await client.from('calendar_events').select('*').eq('id', id).maybeSingle();
  return error ? null : ((data as CalendarEvent | null) ?? null);
}

export function subscribeCalendar(client: Backend, orgId: string, userId: string, onChange: () => void): () => void {
  const channel = client
    .channel(topic(`calendar:${orgId}:${userId}`))
    .on(
      'postgres_changes',
      { event: '*', schema: 'public', table: 'calendar_events', filter: `org_id=eq.${orgId}` },
      onChange,
    )
    .on(
      'postgres_changes',
      { event: '*', schema: 'public', table: 'event_attendees', filter: `user_id=eq.${userId}` },
      onChange,
    )
    .subscribe();
  return () => {
    void client.removeChannel(channel);
  };
}

// --- reminders --------------------------------------------------------------------------------------

export async function loadReminderRows(client: Backend, orgId: string, userId: string): Promise<ReminderRow[]> {
  const rows = await unwrap(
    client
      .from('event_reminders')
      .select('id,minutes_before,last_fired_for,event:calendar_events(*)')
      .eq('user_id', userId)
      .eq('org_id', orgId),
  );
  return ((rows ?? []) as unknown as ReminderRow[]).filter((r) => r.event);
}

export async function fireReminder(client: Backend, reminderId: string, occurrenceIso: string): Promise<void> {
  await client.rpc('fire_event_reminder', { p_reminder: reminderId, p_occurrence: occurrenceIso });
}

export function subscribeReminders(client: Backend, orgId: string, userId: string, onChange: () => void): () => void {
  const channel = client
    .channel(topic(`reminders:${userId}:${orgId}`))
    .on(
      'postgres_changes',
      { event: '*', schema: 'public', table: 'event_reminders', filter: `user_id=eq.${userId}` },
      onChange,
    )
    .on(
      'postgres_changes',
      { event: '*', schema: 'public', table: 'calendar_events', filter: `org_id=eq.${orgId}` },
      onChange,
    )
    .subscribe();
  return () => {
    void client.removeChannel(channel);
  };
}

// --- the editor ------------------------------------------------------------------------------------

export interface EventRecord {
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
}

export async function loadEventAttendeeIds(client: Backend, eventId: string): Promise<string[]> {
  const { data, error } = await client.from('event_attendees').select('user_id').eq('event_id', eventId);
  return error ? [] : ((data ?? []) as { user_id: string }[]).map((r) => r.user_id);
}

export async function loadOwnReminders(
  client: Backend,
  eventId: string,
  userId: string,
): Promise<{ id: string; minutes_before: number }[]> {
  const { data, error } = await client
    .from('event_reminders')
    .select('id,minutes_before')
    .eq('event_id', eventId)
    .eq('user_id', userId);
  return error ? [] : ((data ?? []) as { id: string; minutes_before: number }[]);
}

export async function insertEvent(
  client: Backend,
  record: EventRecord,
  orgId: string,
  userId: string,
): Promise<string> {
  const row = await unwrap(
    client
      .from('calendar_events')
      .insert({ ...record, org_id: orgId, created_by: userId })
      .select('id')
      .single(),
  );
  return (row as { id: string }).id;
}

export async function updateEvent(
  client: Backend,
  id: string,
  values: Partial<EventRecord> | { exdates: string[] },
): Promise<void> {
  await unwrap(client.from('calendar_events').update(values).eq('id', id));
}

export async function deleteEvent(client: Backend, id: string): Promise<void> {
  await unwrap(client.from('calendar_events').delete().eq('id', id));
}

export async function addAttendees(client: Backend, eventId: string, orgId: string, userIds: string[]): Promise<void> {
  if (userIds.length === 0) return;
  await unwrap(
    client.from('event_attendees').insert(userIds.map((user_id) => ({ event_id: eventId, user_id, org_id: orgId }))),
  );
}

export async function removeAttendees(client: Backend, eventId: string, userIds: string[]): Promise<void> {
  if (userIds.length === 0) return;
  await client.from('event_attendees').delete().eq('event_id', eventId).in('user_id', userIds);
}

export async function acceptOwnAttendance(
  client: Backend,
  eventId: string,
  orgId: string,
  userId: string,
): Promise<void> {
  await client
    .from('event_attendees')
    .upsert(
      { event_id: eventId, user_id: userId, org_id: orgId, response: 'accepted' },
      { onConflict: 'event_id,user_id', ignoreDuplicates: true },
    );
}

export async function removeReminders(client: Backend, ids: string[]): Promise<void> {
  if (ids.length === 0) return;
  await client.from('event_reminders').delete().in('id', ids);
}

export async function addReminders(
  client: Backend,
  eventId: string,
  orgId: string,
  userId: string,
  minutes: number[],
): Promise<void> {
  if (minutes.length === 0) return;
  await unwrap(
    client
      .from('event_reminders')
      .insert(minutes.map((minutes_before) => ({ event_id: eventId, user_id: userId, org_id: orgId, minutes_before }))),
  );
}

export async function loadAvailability(
  client: Backend,
  orgId: string,
  users: string[],
  from: number,
  to: number,
): Promise<AvailabilityBlock[]> {
  const { data, error } = await client.rpc('get_availability', {
    p_org: orgId,
    p_users: users,
    p_from: new Date(from).toISOString(),
    p_to: new Date(to).toISOString(),
  });
  return error || !Array.isArray(data) ? [] : (data as AvailabilityBlock[]);
}

// --- the details -------------------------------------------------------------------------------------

export async function loadDetails(client: Backend, eventId: string, userId: string) {
  const [attendees, reminders] = await Promise.all([
    client.from('event_attendees').select('user_id,response').eq('event_id', eventId),
    client.from('event_reminders').select('minutes_before').eq('event_id', eventId).eq('user_id', userId),
  ]);
  return {
    attendees: attendees.error ? [] : ((attendees.data ?? []) as { user_id: string; response: AttendeeResponse }[]),
    reminders: reminders.error
      ? []
      : ((reminders.data ?? []) as { minutes_before: number }[]).map((r) => r.minutes_before),
  };
}

export async function answerInvitation(
  client: Backend,
  eventId: string,
  userId: string,
  response: AttendeeResponse,
): Promise<void> {
  await unwrap(client.from('event_attendees').update({ response }).eq('event_id', eventId).eq('user_id', userId));
}

export async function leaveEvent(client: Backend, eventId: string, userId: string): Promise<void> {
  await unwrap(client.from('event_attendees').delete().eq('event_id', eventId).eq('user_id', userId));
}

// --- the event's video meeting -----------------------------------------------------------------------

export async function createMeetingForEvent(client: Backend, eventId: string): Promise<void> {
  await unwrap(client.rpc('create_meeting_for_event', { p_event: eventId }));
}

export async function syncMeetingFromEvent(client: Backend, eventId: string): Promise<void> {
  await client.rpc('sync_meeting_from_event', { p_event: eventId });
}

export interface EventMeeting {
  status: 'scheduled' | 'live' | 'ended' | 'cancelled';
  invite_code: string;
  admin: boolean;
}

// The linked meeting's state and whether the user administers its room; none when it is not readable.
export async function loadEventMeeting(client: Backend, meetingId: string): Promise<EventMeeting | null> {
  const [row, admin] = await Promise.all([
    client.from('meetings').select('status,invite_code').eq('id', meetingId).maybeSingle(),
    administersMeeting(client, meetingId),
  ]);
  if (row.error || !row.data) return null;
  const data = row.data as { status: EventMeeting['status']; invite_code: string };
  return { ...data, admin };
}

// Whether the user administers the meeting's room (the procedure refuses everyone else).
export async function administersMeeting(client: Backend, meetingId: string): Promise<boolean> {
  const { error } = await client.rpc('meeting_admin_room', { p_meeting: meetingId });
  return !error;
}

// Cancels a scheduled meeting; throws the backend's refusal.
export async function cancelMeeting(client: Backend, meetingId: string): Promise<void> {
  await unwrap(client.rpc('cancel_meeting', { p_meeting: meetingId }));
}
