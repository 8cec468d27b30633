// Messages whose insert failed, kept per conversation in local storage (as drafts are) until they are
// sent again or dismissed, so that a reload or another conversation never loses what was typed.
import type { Message } from '../types';

const unsentKey = (conversationId: string) => `kavix-unsent:${conversationId}`;

export function readUnsent(conversationId: string): Message[] {
  try {
    const list: unknown = JSON.parse(localStorage.getItem(unsentKey(conversationId)) ?? '[]');
    return Array.isArray(list)
      ? (list as Message[]).filter((m) => m && typeof m.id === 'string' && m.conversation_id === conversationId)
      : [];
  } catch {
    return [];
  }
}

function write(conversationId: string, list: readonly Message[]): void {
  try {
    if (list.length === 0) localStorage.removeItem(unsentKey(conversationId));
    else localStorage.setItem(unsentKey(conversationId), JSON.stringify(list));
  } catch {
    /* storage full or refused: the message stays on screen until the conversation is left */
  }
}

// Keeps a failed message of its own conversation (once, by id).
export function keepUnsent(m: Message): void {
  const rest = readUnsent(m.conversation_id).filter((x) => x.id !== m.id);
  write(m.conversation_id, [...rest, { ...m, pending: false, failed: true }]);
}

export function dropUnsent(conversationId: string, id: string): void {
  write(
    conversationId,
    readUnsent(conversationId).filter((x) => x.id !== id),
  );
}

// The kept messages of a conversation once a page of stored rows was read: one whose id is among them
// was stored after all (its insert went through and only the answer was lost) and is no longer kept.
export function unsentBeside(conversationId: string, stored: readonly Message[]): Message[] {
  const ids = new Set(stored.map((m) => m.id));
  const kept = readUnsent(conversationId);
  const left = kept.filter((m) => !ids.has(m.id));
  if (left.length !== kept.length) write(conversationId, left);
  return left;
}
