// Reads and writes of messages and their reactions.
import type { Backend } from '@ui/foundation/src/backend/service';
import { unwrap } from '@ui/foundation/src/backend/service';
import type { Message, MessageReaction } from '../types';

export const MESSAGE_PAGE_SIZE = 50;
export const JUMP_WINDOW = 200;
export const JUMP_BEFORE_MS = 3_600_000;

export function toMessage(row: Record<string, unknown>): Message {
  return {
    ...(row as unknown as Message),
    body: (row.body as string | null) ?? '',
    attachments: Array.isArray(row.attachments) ? (row.attachments as Message['attachments']) : [],
    mentions: Array.isArray(row.mentions) ? (row.mentions as string[]) : [],
    parent_id: (row.parent_id as string | null) ?? null,
    edited_at: (row.edited_at as string | null) ?? null,
    deleted_at: (row.deleted_at as string | null) ?? null,
  };
}

// Pages come newest first from the backend and are given oldest first; a failed page raises, so
// that it is never taken for the start of the history.
async function page(query: PromiseLike<{ data: unknown; error: unknown }>): Promise<Message[]> {
  const data = await unwrap(query);
  if (!Array.isArray(data)) return [];
  return (data as Record<string, unknown>[]).map(toMessage).reverse();
}

export function loadNewest(client: Backend, conversationId: string): Promise<Message[]> {
  return page(
    client
      .from('messages')
      .select('*')
      .eq('conversation_id', conversationId)
      .order('created_at', { ascending: false })
      .limit(MESSAGE_PAGE_SIZE),
  );
}

export function loadOlder(client: Backend, conversationId: string, before: string): Promise<Message[]> {
  return page(
    client
      .from('messages')
      .select('*')
      .eq('conversation_id', conversationId)
      .lt('created_at', before)
      .order('created_at', { ascending: false })
      .limit(MESSAGE_PAGE_SIZE),
  );
}

// The time of the message a link points at, when it can be read.
export async function messageTime(client: Backend, messageId: string): Promise<string | null> {
  const { data, error } = await client.from('messages').select('created_at').eq('id', messageId).maybeSingle();
  if (error || !data) return null;
  return (data as { created_at: string }).created_at;
}

export function loadAround(client: Backend, conversationId: string, targetTime: string): Promise<Message[]> {
  const from = new Date(new Date(targetTime).getTime() - JUMP_BEFORE_MS).toISOString();
  return page(
    client
      .from('messages')
      .select('*')
      .eq('conversation_id', conversationId)
      .gte('created_at', from)
      .order('created_at', { ascending: false })
      .limit(JUMP_WINDOW),
  );
}

export async function loadReactions(client: Backend, messageIds: readonly string[]): Promise<MessageReaction[]> {
  if (messageIds.length === 0) return [];
  const { data, error } = await client
    .from('message_reactions')
    .select('message_id,user_id,emoji')
    .in('message_id', messageIds as string[]);
  if (error || !Array.isArray(data)) return [];
  return data as MessageReaction[];
}

// The sender is the signed-in user; the backend refuses any other.
export async function insertMessage(client: Backend, m: Message): Promise<Message> {
  const row = await unwrap(
    client
      .from('messages')
      .insert({
        id: m.id,
        org_id: m.org_id,
        conversation_id: m.conversation_id,
        sender_id: m.sender_id,
        body: m.body,
        parent_id: m.parent_id,
        attachments: m.attachments,
        mentions: m.mentions,
      })
      .select()
      .single(),
  );
  return toMessage(row as Record<string, unknown>);
}

export async function editMessage(client: Backend, messageId: string, body: string): Promise<void> {
  await unwrap(client.from('messages').update({ body }).eq('id', messageId));
}

export async function deleteMessage(client: Backend, messageId: string, now: Date = new Date()): Promise<void> {
  await unwrap(client.from('messages').update({ deleted_at: now.toISOString() }).eq('id', messageId));
}

export async function insertReaction(
  client: Backend,
  r: MessageReaction & { org_id: string; conversation_id: string },
): Promise<void> {
  await unwrap(client.from('message_reactions').insert(r));
}

export async function deleteReaction(client: Backend, r: MessageReaction): Promise<void> {
  await client
    .from('message_reactions')
    .delete()
    .eq('message_id', r.message_id)
    .eq('user_id', r.user_id)
    .eq('emoji', r.emoji);
}
