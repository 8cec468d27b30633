// The records of meetings as the backend stores them.
import type { CalendarEvent } from '@ui/calendar/src';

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

// A meeting's link for guests from outside the company (at most one active per meeting).
export interface GuestLink {
  id: string;
  meeting_id: string;
  token: string;
  expires_at: string;
  revoked_at: string | null;
  require_approval: boolean;
  require_email: boolean;
  locked: boolean;
}

export type GuestStatus = 'waiting' | 'admitted' | 'rejected' | 'removed' | 'left' | 'expired';

// Someone from outside who asked to enter through the guest link.
export interface MeetingGuest {
  id: string;
  meeting_id: string;
  display_name: string;
  email: string | null;
  status: GuestStatus;
  created_at: string;
  joined_at: string | null;
  last_seen_at: string | null;
}

export type GuestDecision = 'admit' | 'reject' | 'remove';

// A meeting as the list shows it: the row, its calendar event, and the occurrence to show.
export interface MeetingListItem extends Meeting {
  event?: CalendarEvent | null;
  next_start: string | null;
  next_end: string | null;
  recurring: boolean;
}
