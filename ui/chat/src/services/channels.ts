// The realtime feeds of the chat. Each opener gives the function that closes it again. A feed that
// (re)joins reports it like an event, since whatever changed while it was away was never delivered.
import type { RealtimeChannel } from '@supabase/supabase-js';
import type { Backend } from '@ui/foundation/src/backend/service';
import { openChannel } from '@ui/foundation/src/backend/services/realtime';
import type { Message, MessageReaction } from '../types';
import { toMessage } from './messages';

type Change = { new?: Record<string, unknown> };

// The status callback of a feed: every accepted join, the first and each one after a reconnect.
const onJoined = (then: () => void) => (status: string) => {
  if (status === 'SUBSCRIBED') then();
};

// Any new message, conversation change or new membership of the company.
export function subscribeConversationList(client: Backend, orgId: string, onEvent: () => void): () => void {
  const filter = `org_id=eq.${orgId}`;
  const open = openChannel(client, `convlist:${orgId}`, undefined, (ch) =>
    ch
      .on('postgres_changes', { event: 'INSERT', schema: 'public', table: 'messages', filter }, onEvent)
      .on('postgres_changes', { event: '*', schema: 'public', table: 'conversations', filter }, onEvent)
      .on('postgres_changes', { event: 'INSERT', schema: 'public', table: 'conversation_members', filter }, onEvent)
      .subscribe(onJoined(onEvent)),
  );
  return open.close;
}

export function subscribeUnread(client: Backend, orgId: string, userId: string, onEvent: () => void): () => void {
  const open = openChannel(client, `unread:${orgId}`, undefined, (ch) =>
    ch
      .on(
        'postgres_changes',
        { event: 'INSERT', schema: 'public', table: 'messages', filter: `org_id=eq.${orgId}` },
        onEvent,
      )
      .on(
        'postgres_changes',
        { event: 'UPDATE', schema: 'public', table: 'conversation_members', filter: `user_id=eq.${userId}` },
        onEvent,
      )
      .subscribe(onJoined(onEvent)),
  );
  return open.close;
}

export interface ConversationFeed {
  messageInserted: (m: Message) => void;
  messageUpdated: (m: Message) => void;
  reactionAdded: (r: MessageReaction) => void;
  memberUpdated: (row: { user_id: string; role?: string; last_read_at?: string | null; muted?: boolean }) => void;
  membersChanged: () => void;
  typing: (userId: string) => void;
  reactionRemoved: (r: MessageReaction) => void;
  // The channel (re)joined: what was written while it was away must be read again.
  joined: () => void;
}

export interface ConversationChannel {
  broadcast: (event: 'typing' | 'reaction_removed' | 'members_changed', payload: Record<string, unknown>) => void;
  close: () => void;
}

// The private channel of one conversation: only its readers may join it.
export function openConversationChannel(
  client: Backend,
  conversationId: string,
  feed: ConversationFeed,
): ConversationChannel {
  const filter = `conversation_id=eq.${conversationId}`;
  const row = (p: unknown) => ((p as Change).new ?? {}) as Record<string, unknown>;
  const open = openChannel(
    client,
    `conv:${conversationId}`,
    { config: { private: true, broadcast: { self: false } } },
    (ch: RealtimeChannel) =>
      ch
        .on('postgres_changes', { event: 'INSERT', schema: 'public', table: 'messages', filter }, (p) =>
          feed.messageInserted(toMessage(row(p))),
        )
        .on('postgres_changes', { event: 'UPDATE', schema: 'public', table: 'messages', filter }, (p) =>
          feed.messageUpdated(toMessage(row(p))),
        )
        .on('postgres_changes', { event: 'INSERT', schema: 'public', table: 'message_reactions', filter }, (p) =>
          feed.reactionAdded(row(p) as unknown as MessageReaction),
        )
        .on('postgres_changes', { event: 'UPDATE', schema: 'public', table: 'conversation_members', filter }, (p) =>
          feed.memberUpdated(row(p) as unknown as { user_id: string }),
        )
        .on('postgres_changes', { event: 'INSERT', schema: 'public', table: 'conversation_members', filter }, () =>
          feed.membersChanged(),
        )
        .on('broadcast', { event: 'typing' }, (m) => {
          const id = (m.payload as { user_id?: unknown } | undefined)?.user_id;
          if (typeof id === 'string') feed.typing(id);
        })
        .on('broadcast', { event: 'reaction_removed' }, (m) => {
          const p = m.payload as Partial<MessageReaction> | undefined;
          if (p?.message_id && p.user_id && p.emoji)
            feed.reactionRemoved({ message_id: p.message_id, user_id: p.user_id, emoji: p.emoji });
        })
        .on('broadcast', { event: 'members_changed' }, () => feed.membersChanged())
        .subscribe(onJoined(() => feed.joined())),
  );
  return {
    broadcast: (event, payload) => {
      void open.current()?.send({ type: 'broadcast', event, payload });
    },
    close: open.close,
  };
}
