// The records of the chat as the backend keeps them and as the screens hold them.
import type { UploadResult } from '@ui/files/src';

export type ConversationKind = 'dm' | 'group' | 'public' | 'private' | 'department';

// One row of `my_conversations`: a conversation of the company as the current user sees it.
export interface ConversationSummary {
  id: string;
  kind: ConversationKind;
  name: string | null;
  topic: string | null;
  is_member: boolean;
  muted: boolean;
  unread: number;
  other_user_id: string | null;
  last_message_at: string | null;
}

export interface Conversation {
  id: string;
  org_id: string;
  kind: ConversationKind;
  name: string | null;
  topic: string | null;
  unit_id: string | null;
  is_archived: boolean;
}

export interface ConversationMember {
  user_id: string;
  role: string;
  last_read_at: string | null;
}

// One attachment is exactly what the upload pipeline gives back.
export type MessageAttachment = UploadResult;

export interface Message {
  id: string;
  org_id: string;
  conversation_id: string;
  sender_id: string;
  body: string;
  parent_id: string | null;
  attachments: MessageAttachment[];
  mentions: string[];
  edited_at: string | null;
  deleted_at: string | null;
  created_at: string;
  // Only on the screen: the optimistic copy of an unsent message, and one whose insert failed.
  pending?: boolean;
  failed?: boolean;
}

export interface MessageReaction {
  message_id: string;
  user_id: string;
  emoji: string;
}

export interface OrgUnit {
  id: string;
  name: string;
  lead_user_id: string | null;
}
