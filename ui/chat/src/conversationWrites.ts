// The writes of the open conversation: sending (optimistic, a failed message kept with its
// conversation), retrying and dismissing, reactions, edits and deletions. `useConversation` hands
// them its state.
import type { Dispatch, MutableRefObject, SetStateAction } from 'react';
import type { Backend } from '@ui/foundation/src/backend/service';
import { addReaction, hasReaction, removeReaction } from './logic/messageList';
import { optimisticMessage, retryOutgoing, sendOptimistic, type SendContext } from './logic/outbox';
import { dropUnsent, keepUnsent } from './logic/unsent';
import type { ConversationChannel } from './services/channels';
import { deleteMessage, deleteReaction, editMessage, insertReaction } from './services/messages';
import type { Message, MessageAttachment, MessageReaction } from './types';

export interface WriteArgs {
  client: Backend;
  ctx: SendContext;
  reactions: readonly MessageReaction[];
  replyTo: Message | null;
  setReplyTo: (m: Message | null) => void;
  setMessages: Dispatch<SetStateAction<Message[]>>;
  setReactions: Dispatch<SetStateAction<MessageReaction[]>>;
  pinned: MutableRefObject<boolean>;
  channel: MutableRefObject<ConversationChannel | null>;
  // After a message was stored.
  afterSend: () => void;
  onError: (error: unknown) => void;
}

export function conversationWrites(args: WriteArgs) {
  const {
    client,
    ctx,
    reactions,
    replyTo,
    setReplyTo,
    setMessages,
    setReactions,
    pinned,
    channel,
    afterSend,
    onError,
  } = args;
  const update = (change: (list: Message[]) => Message[]) => setMessages(change);
  // A failed message is kept under the conversation it was sent in, whichever is open when it fails.
  const send = async (body: string, mentions: string[], attachments: MessageAttachment[]) => {
    pinned.current = true;
    const parentId = replyTo?.id ?? null;
    setReplyTo(null);
    const message = optimisticMessage(ctx, { body, mentions, attachments, parentId });
    try {
      await sendOptimistic(client, ctx, { body, mentions, attachments, parentId }, update, message.id);
      afterSend();
    } catch (error) {
      keepUnsent(message);
      onError(error);
    }
  };
  const retry = async (m: Message) => {
    pinned.current = true;
    dropUnsent(m.conversation_id, m.id);
    const again = optimisticMessage(ctx, {
      body: m.body,
      mentions: m.mentions,
      attachments: m.attachments,
      parentId: m.parent_id,
    });
    try {
      await retryOutgoing(client, ctx, m, update, again.id);
      afterSend();
    } catch (error) {
      keepUnsent(again);
      onError(error);
    }
  };
  // A failed message the user gives up.
  const dismiss = (m: Message) => {
    dropUnsent(m.conversation_id, m.id);
    setMessages((list) => list.filter((x) => x.id !== m.id));
  };
  const toggleReaction = async (m: Message, emoji: string) => {
    const r = { message_id: m.id, user_id: ctx.senderId, emoji };
    if (hasReaction(reactions, r)) {
      setReactions((list) => removeReaction(list, r));
      await deleteReaction(client, r);
      channel.current?.broadcast('reaction_removed', { ...r });
      return;
    }
    setReactions((list) => addReaction(list, r));
    try {
      await insertReaction(client, { ...r, org_id: ctx.orgId, conversation_id: ctx.conversationId });
    } catch (error) {
      setReactions((list) => removeReaction(list, r));
      onError(error);
    }
  };
  const edit = async (m: Message, body: string) => {
    try {
      await editMessage(client, m.id, body);
    } catch (error) {
      onError(error);
    }
  };
  const remove = async (m: Message) => {
    try {
      await deleteMessage(client, m.id);
    } catch (error) {
      onError(error);
    }
  };
  return { send, retry, dismiss, toggleReaction, edit, remove };
}
