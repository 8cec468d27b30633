// The loaded messages of the open conversation, oldest first. Every row that arrives (a page, the
// stored copy of an own message, a realtime insert or update) is merged by id, so a message is never
// shown twice and the stored row replaces the optimistic copy whichever arrives first.
import type { Message, MessageReaction } from '../types';

// Replace the message with the same id, else append it.
export function upsertMessage(list: readonly Message[], row: Message): Message[] {
  const at = list.findIndex((m) => m.id === row.id);
  if (at < 0) return [...list, row];
  const next = list.slice();
  next[at] = row;
  return next;
}

// Replace only a loaded message (updates of rows not loaded are ignored).
export function replaceMessage(list: readonly Message[], row: Message): Message[] {
  return list.some((m) => m.id === row.id) ? list.map((m) => (m.id === row.id ? row : m)) : (list as Message[]);
}

export function markFailed(list: readonly Message[], id: string): Message[] {
  return list.map((m) => (m.id === id ? { ...m, pending: false, failed: true } : m));
}

export function withoutMessage(list: readonly Message[], id: string): Message[] {
  return list.filter((m) => m.id !== id);
}

// A page read again (after the live feed was away) merged into the loaded messages by id, every
// message in the order of its time.
export function mergePage(list: readonly Message[], page: readonly Message[]): Message[] {
  return page.reduce(upsertMessage, list as Message[]).sort((a, b) => a.created_at.localeCompare(b.created_at));
}

// An older page in front of the loaded messages (rows already loaded are not repeated).
export function prependPage(list: readonly Message[], older: readonly Message[]): Message[] {
  const have = new Set(list.map((m) => m.id));
  return [...older.filter((m) => !have.has(m.id)), ...list];
}

const sameReaction = (a: MessageReaction, b: MessageReaction) =>
  a.message_id === b.message_id && a.user_id === b.user_id && a.emoji === b.emoji;

export function addReaction(list: readonly MessageReaction[], r: MessageReaction): MessageReaction[] {
  return list.some((x) => sameReaction(x, r)) ? (list as MessageReaction[]) : [...list, r];
}

export function removeReaction(list: readonly MessageReaction[], r: MessageReaction): MessageReaction[] {
  return list.filter((x) => !sameReaction(x, r));
}

export function hasReaction(list: readonly MessageReaction[], r: MessageReaction): boolean {
  return list.some((x) => sameReaction(x, r));
}

// The reactions of one message by emoji, in the order each emoji first occurs in `all`.
export function reactionGroups(
  all: readonly MessageReaction[],
  messageId: string,
): { emoji: string; users: string[] }[] {
  const groups = new Map<string, string[]>();
  for (const r of all) {
    let users = groups.get(r.emoji);
    if (!users) {
      users = [];
      groups.set(r.emoji, users);
    }
    if (r.message_id === messageId) users.push(r.user_id);
  }
  return [...groups].filter(([, users]) => users.length > 0).map(([emoji, users]) => ({ emoji, users }));
}

// The other members who read up to the user's newest message that is neither pending nor deleted.
export function seenBy(
  messages: readonly Message[],
  members: readonly { user_id: string; last_read_at: string | null }[],
  selfId: string,
): { messageId: string; users: string[] } | null {
  for (let i = messages.length - 1; i >= 0; i -= 1) {
    const m = messages[i];
    if (!m || m.sender_id !== selfId || m.pending || m.deleted_at) continue;
    const at = new Date(m.created_at).getTime();
    const users = members
      .filter((x) => x.user_id !== selfId && x.last_read_at && new Date(x.last_read_at).getTime() >= at)
      .map((x) => x.user_id);
    return { messageId: m.id, users };
  }
  return null;
}
