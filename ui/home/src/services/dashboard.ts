// The dashboard's own reads and its one write, the member's choice of widgets.
import { unwrap, type Backend } from '@ui/foundation/src/backend/service';
import type { CalendarEvent } from '@ui/calendar/src';
import type { WidgetKey } from '../dashboard/catalogue';

export interface UpcomingMeeting {
  id: string;
  title: string;
  scheduled_start: string | null;
  scheduled_end: string | null;
  status: string;
  invite_code: string;
  description: string | null;
  host: { full_name: string | null } | null;
}

export interface MyUnit {
  id: string;
  name: string;
  kind: string;
  color: string | null;
  icon: string | null;
}

export async function saveDashboard(
  client: Backend,
  membershipId: string,
  widgets: readonly WidgetKey[],
): Promise<void> {
  await unwrap(client.from('memberships').update({ dashboard: { widgets } }).eq('id', membershipId));
}

// Scheduled or live meetings that have not ended, soonest first.
export async function loadUpcomingMeetings(
  client: Backend,
  orgId: string,
  now: Date = new Date(),
): Promise<UpcomingMeeting[]> {
  const rows = await unwrap(
    client
      .from('meetings')
      .select(
        'id,title,scheduled_start,scheduled_end,status,invite_code,description,host:profiles!meetings_host_pfk(full_name)',
      )
      .eq('org_id', orgId)
      .in('status', ['scheduled', 'live'])
      .gte('scheduled_end', now.toISOString())
      .order('scheduled_start', { ascending: true })
      .limit(4),
  );
  return (rows ?? []) as unknown as UpcomingMeeting[];
}

// The user's departments, areas and teams that are not archived.
export async function loadMyUnits(client: Backend, orgId: string, userId: string): Promise<MyUnit[]> {
  const rows = await unwrap(
    client
      .from('org_unit_members')
      .select('unit:org_units!org_unit_members_unit_id_fkey!inner(*)')
      .eq('org_id', orgId)
      .eq('user_id', userId)
      .eq('unit.is_archived', false),
  );
  return ((rows ?? []) as unknown as { unit: MyUnit | null }[]).flatMap((r) => (r.unit ? [r.unit] : []));
}

// Confirmed events that may have an occurrence between `from` and `to`: recurring ones, and those
// that overlap the span.
export async function loadEventsAround(client: Backend, orgId: string, from: Date, to: Date): Promise<CalendarEvent[]> {
  const rows = await unwrap(
    client
      .from('calendar_events')
      .select('*')
      .eq('org_id', orgId)
      .eq('status', 'confirmed')
      .or(`rrule.not.is.null,and(starts_at.lt.${to.toISOString()},ends_at.gt.${from.toISOString()})`)
      .limit(500),
  );
  return (rows ?? []) as CalendarEvent[];
}

export async function loadNames(client: Backend, ids: readonly string[]): Promise<Map<string, string>> {
  if (ids.length === 0) return new Map();
  const rows = await unwrap(
    client
      .from('profiles')
      .select('id,full_name')
      .in('id', [...ids]),
  );
  return new Map(((rows ?? []) as { id: string; full_name: string | null }[]).map((r) => [r.id, r.full_name ?? '']));
}
