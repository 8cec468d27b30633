// Optimistic sending: the message shows at once under an id made here, the insert runs, and the
// stored row replaces it, or it stays marked failed with a retry. Nothing that was typed is lost.
import type { Backend } from '@ui/foundation/src/backend/service';
import { insertMessage } from '../services/messages';
import type { Message, MessageAttachment } from '../types';
import { markFailed, replaceMessage, upsertMessage, withoutMessage } from './messageList';

export interface Outgoing {
  body: string;
  mentions: string[];
  attachments: MessageAttachment[];
  parentId: string | null;
}

export interface SendContext {
  orgId: string;
  conversationId: string;
  senderId: string;
}

export type ListUpdate = (change: (list: Message[]) => Message[]) => void;

export function optimisticMessage(
  ctx: SendContext,
  out: Outgoing,
  id: string = crypto.randomUUID(),
  now: Date = new Date(),
): Message {
  return {
    id,
    org_id: ctx.orgId,
    conversation_id: ctx.conversationId,
    sender_id: ctx.senderId,
    body: out.body,
    parent_id: out.parentId,
    attachments: out.attachments,
    mentions: out.mentions,
    edited_at: null,
    deleted_at: null,
    created_at: now.toISOString(),
    pending: true,
  };
}

// Shows the message, writes it and settles it; gives the stored row, or throws the refusal after
// marking the message failed.
export async function sendOptimistic(
  client: Backend,
  ctx: SendContext,
  out: Outgoing,
  update: ListUpdate,
  id?: string,
): Promise<Message> {
  const message = optimisticMessage(ctx, out, id);
  update((list) => upsertMessage(list, message));
  try {
    const stored = await insertMessage(client, message);
    update((list) => replaceMessage(list, stored));
    return stored;
  } catch (error) {
    update((list) => markFailed(list, message.id));
    throw error;
  }
}

// The failed message leaves the list and goes again, under a new id, with what it carried (its
// attachments are already stored and are not uploaded again).
export function retryOutgoing(
  client: Backend,
  ctx: SendContext,
  failed: Message,
  update: ListUpdate,
  id?: string,
): Promise<Message> {
  update((list) => withoutMessage(list, failed.id));
  return sendOptimistic(
    client,
    ctx,
    {
      body: failed.body,
      mentions: failed.mentions,
      attachments: failed.attachments,
      parentId: failed.parent_id,
    },
    update,
    id,
  );
}
