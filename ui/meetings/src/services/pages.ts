// The meetings pages' reads and procedures: the company's list and its channel, one meeting's
// detail, join by code, invitations and cancelling. Each takes the client first.
import { unwrap, type Backend } from '@ui/foundation/src/backend/service';
import { administersMeeting, type CalendarEvent } from '@ui/calendar/src';
import type { Meeting, MeetingParticipant } from '../types';

export type MeetingRow = Meeting & { event: CalendarEvent | null };

// The company's meetings with their calendar events, newest planned start first (at most 200); a
// failed load is no meetings.
export async function loadMeetings(client: Backend, orgId: string): Promise<MeetingRow[]> {
  try {
    const { data, error } = await client
      .from('meetings')
      .select('*, event:calendar_events!meetings_event_id_fkey(*)')
      .eq('org_id', orgId)
      .order('scheduled_start', { ascending: false })
      .limit(200);
    return error ? [] : ((data ?? []) as MeetingRow[]);
  } catch {
    return [];
  }
}

let channelSerial = 0;

export function subscribeMeetings(client: Backend, orgId: string, onChange: () => void): () => void {
  const channel = client
    .channel(`meetings:${orgId}:${++channelSerial}`)
    .on('postgres_changes', { event: '*', schema: 'public', table: 'meetings', filter: `org_id=eq.${orgId}` }, onChange)
    .subscribe();
  return () => {
    void client.removeChannel(channel);
  };
}

export interface MeetingDetailData {
  meeting: Meeting | null;
  participants: Pick<MeetingParticipant, 'user_id' | 'role' | 'invited' | 'joined_at' | 'left_at'>[];
  admin: boolean;
}

// One meeting of the company, its participants, and whether the user administers it; a meeting
// that did not come back (missing, of another company, not visible) is null.
export async function loadMeetingDetail(client: Backend, meetingId: string, orgId: string): Promise<MeetingDetailData> {
  const [meeting, participants, admin] = await Promise.all([
    client.from('meetings').select('*').eq('id', meetingId).eq('org_id', orgId).maybeSingle(),
    client.from('meeting_participants').select('user_id,role,invited,joined_at,left_at').eq('meeting_id', meetingId),
    administersMeeting(client, meetingId),
  ]);
  return {
    meeting: meeting.error ? null : ((meeting.data as Meeting | null) ?? null),
    participants: participants.error ? [] : ((participants.data ?? []) as MeetingDetailData['participants']),
    admin,
  };
}

export async function inviteToMeeting(client: Backend, meetingId: string, userIds: string[]): Promise<void> {
  await unwrap(client.rpc('invite_to_meeting', { p_meeting: meetingId, p_users: userIds }));
}

// The calendar owns the meeting's cancellation (its event details cancel a linked meeting too).
export { cancelMeeting } from '@ui/calendar/src';
