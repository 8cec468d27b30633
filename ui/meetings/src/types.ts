// The records of meetings as the backend stores them.

export type MeetingStatus = 'scheduled' | 'live' | 'ended' | 'cancelled';

export interface Meeting {
  id: string;
  org_id: string;
  title: string;
  description: string | null;
  status: MeetingStatus;
  scheduled_start: string | null;
  scheduled_end: string | null;
  host_id: string;
  invite_code: string;
  event_id: string | null;
  ended_at: string | null;
}

export interface MeetingParticipant {
  meeting_id: string;
  user_id: string;
  role: 'host' | 'cohost' | 'participant';
  invited: boolean;
  joined_at: string | null;
  left_at: string | null;
}

export type MeetingAction = 'join' | 'end' | 'remove' | 'mute';

export interface MeetingTokenRequest {
  meeting_id: string;
  action: MeetingAction;
  identity?: string;
  track_sid?: string;
  muted?: boolean;
}

export interface MeetingGrant {
  url: string;
  token: string;
  title: string;
  is_host: boolean;
}
