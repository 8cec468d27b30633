// The unread figures of the conversation list and of the rail's badge.
import type { ConversationSummary } from '../types';

// A row of `my_conversations` as the screens hold it: `unread` may come as numeric text.
export function toSummary(row: Record<string, unknown>): ConversationSummary {
  const unread = Number(row.unread ?? 0);
  return {
    id: String(row.id),
    kind: row.kind as ConversationSummary['kind'],
    name: (row.name as string | null) ?? null,
    topic: (row.topic as string | null) ?? null,
    is_member: row.is_member === true,
    muted: row.muted === true,
    unread: Number.isFinite(unread) && unread > 0 ? unread : 0,
    other_user_id: (row.other_user_id as string | null) ?? null,
    last_message_at: (row.last_message_at as string | null) ?? null,
  };
}

// The rail's badge: unread messages of the conversations the user belongs to and has not muted.
export function unreadTotal(rows: readonly ConversationSummary[]): number {
  return rows.reduce((sum, r) => (r.is_member && !r.muted ? sum + r.unread : sum), 0);
}

export interface SidebarLists {
  channels: ConversationSummary[];
  direct: ConversationSummary[];
  browsable: number;
}

const collator = new Intl.Collator('es');

export function sidebarLists(rows: readonly ConversationSummary[]): SidebarLists {
  const isChannel = (r: ConversationSummary) => r.kind === 'public' || r.kind === 'private' || r.kind === 'department';
  return {
    channels: rows
      .filter((r) => r.is_member && isChannel(r))
      .sort((a, b) => collator.compare(a.name ?? '', b.name ?? '')),
    direct: rows.filter((r) => r.is_member && (r.kind === 'dm' || r.kind === 'group')),
    browsable: rows.filter((r) => !r.is_member && (r.kind === 'public' || r.kind === 'department')).length,
  };
}

// Whether a row shows its unread number (else its time) and is drawn in bold.
export function showsUnread(row: ConversationSummary): boolean {
  return row.unread > 0 && !row.muted;
}
