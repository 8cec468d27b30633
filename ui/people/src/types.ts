// The people of the current company as the interface holds them, their live presence and their
// notifications.

export type PresenceChoice = 'available' | 'busy' | 'away' | 'dnd';
export type PresenceState = PresenceChoice | 'call' | 'offline';

// One member of the current company.
export interface DirectoryPerson {
  id: string;
  full_name: string;
  email: string;
  avatar_path: string | null;
  presence: PresenceState;
  manual_presence: string | null;
  status_text: string | null;
  membership_id: string;
  role_id: string;
  role_name: string;
  role_key: string;
  role_rank: number;
  job_title: string | null;
  job_title_id: string | null;
  unit_id: string | null;
  manager_user_id: string | null;
  work_phone: string | null;
  show_phone: boolean;
  status: 'active' | 'suspended';
  joined_at: string;
}

// What each open application announces on the company's presence channel.
export interface PresenceMeta {
  idle: boolean;
  call: boolean;
  beat: number;
}

// A user's live state, from every application of theirs that announces.
export interface LiveEntry {
  idle: boolean;
  call: boolean;
}
export type LiveMap = ReadonlyMap<string, LiveEntry>;

export interface NotificationLink {
  conversation_id?: string;
  message_id?: string;
  meeting_id?: string;
  event_id?: string;
  file_id?: string;
  support_ticket?: string;
  admin?: string;
  ticket_id?: string;
}

export interface Notification {
  id: string;
  user_id: string;
  org_id: string;
  kind: string;
  title: string;
  body: string | null;
  link: NotificationLink | null;
  read_at: string | null;
  created_at: string;
}
