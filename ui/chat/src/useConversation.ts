// The data of the open conversation: the conversation and its members, the loaded messages and
// reactions with paging back and jumps, read marking, the typing map and the writes, kept current
// by the conversation's private channel. `ConversationView` draws it.
import { useCallback, useEffect, useRef, useState } from 'react';
import type { Backend } from '@ui/foundation/src/backend/service';
import { conversationWrites } from './conversationWrites';
import {
  addReaction,
  mergePage,
  prependPage,
  removeReaction,
  replaceMessage,
  upsertMessage,
} from './logic/messageList';
import type { SendContext } from './logic/outbox';
import { unsentBeside } from './logic/unsent';
import { openConversationChannel, type ConversationChannel } from './services/channels';
import { loadConversation, loadMembers, markConversationRead } from './services/conversations';
import { MESSAGE_PAGE_SIZE, loadAround, loadNewest, loadOlder, loadReactions, messageTime } from './services/messages';
import type { Conversation, ConversationMember, Message, MessageReaction } from './types';
import { READ_EVENT } from './useUnreadCount';

export const TYPING_TTL_MS = 4000;
export const TYPING_PRUNE_MS = 1500;
export const TYPING_EVERY_MS = 2500;
// A failed load or catch-up is tried again after this long, until the backend answers.
export const RETRY_MS = 3000;

export interface ConversationArgs {
  client: Backend;
  orgId: string;
  selfId: string;
  // The conversation id and the message to open it at (`m`), or null.
  id: string;
  jump: string | null;
  // Shows a refused write.
  onError: (error: unknown) => void;
}

export function useConversation({ client, orgId, selfId, id, jump, onError }: ConversationArgs) {
  const [conv, setConv] = useState<Conversation | null>(null);
  const [members, setMembers] = useState<ConversationMember[]>([]);
  const [messages, setMessages] = useState<Message[]>([]);
  const [reactions, setReactions] = useState<MessageReaction[]>([]);
  const [hasOlder, setHasOlder] = useState(false);
  const [loading, setLoading] = useState(true);
  const [loadingOlder, setLoadingOlder] = useState(false);
  const [notFound, setNotFound] = useState(false);
  // Why the conversation could not be loaded (shown with a retry), or null.
  const [failure, setFailure] = useState<unknown>(null);
  const [attempt, setAttempt] = useState(0);
  const [replyTo, setReplyTo] = useState<Message | null>(null);
  const [typing, setTyping] = useState<Map<string, number>>(new Map());
  // Whether the pane follows new messages; the view sets it from the scroll position.
  const pinned = useRef(true);
  const channel = useRef<ConversationChannel | null>(null);
  const current = useRef('');
  // The load key of the older page in flight, or empty.
  const olderBusy = useRef('');
  const lastTyping = useRef(0);
  const convRef = useRef(conv);
  convRef.current = conv;
  const membersRef = useRef(members);
  membersRef.current = members;
  const messagesRef = useRef(messages);
  messagesRef.current = messages;
  const onErrorRef = useRef(onError);
  onErrorRef.current = onError;

  const markRead = useCallback(() => {
    if (!id || document.visibilityState !== 'visible') return;
    void markConversationRead(client, id).then(() => window.dispatchEvent(new Event(READ_EVENT)));
  }, [client, id]);

  const reloadConversation = useCallback(async () => {
    const convId = id;
    let row: Conversation | null;
    let mem: ConversationMember[];
    try {
      [row, mem] = await Promise.all([loadConversation(client, convId), loadMembers(client, convId)]);
    } catch {
      // What is shown stays; the next join of the channel reads the members again.
      return;
    }
    if (!current.current.startsWith(`${convId} `)) return;
    if (!row) {
      setNotFound(true);
      return;
    }
    setConv(row);
    setMembers(mem);
  }, [client, id]);

  // After the channel (re)joined: the newest page, the members and their reactions read again and
  // merged, since nothing written while the feed was away was delivered. A failed read is tried again
  // until it answers.
  const catchUpTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const catchUp = useCallback(async () => {
    const key = current.current;
    if (!key.startsWith(`${id} `)) return;
    clearTimeout(catchUpTimer.current);
    let page: Message[];
    let mem: ConversationMember[];
    try {
      [page, mem] = await Promise.all([loadNewest(client, id), loadMembers(client, id)]);
    } catch {
      if (current.current === key) catchUpTimer.current = setTimeout(() => void catchUpRef.current(), RETRY_MS);
      return;
    }
    if (current.current !== key) return;
    const known = new Set(messagesRef.current.map((m) => m.id));
    unsentBeside(id, page);
    setMessages((list) => mergePage(list, page));
    if (mem.length > 0) setMembers(mem);
    const fresh = page.filter((m) => !known.has(m.id));
    if (fresh.length === 0) return;
    const got = await loadReactions(
      client,
      fresh.map((m) => m.id),
    );
    if (current.current !== key) return;
    setReactions((live) => got.reduce(addReaction, live));
    if (fresh.some((m) => m.sender_id !== selfId)) markRead();
  }, [client, id, selfId, markRead]);
  const catchUpRef = useRef(catchUp);
  catchUpRef.current = catchUp;
  useEffect(() => () => clearTimeout(catchUpTimer.current), [id]);

  // The conversation, its members and the page to show (the newest, or the window around `m`).
  useEffect(() => {
    const key = `${id} ${jump ?? ''}`;
    current.current = key;
    setLoading(true);
    setNotFound(false);
    setFailure(null);
    // Another conversation shows nothing of the previous one while it loads.
    if (convRef.current?.id !== id) {
      setConv(null);
      setMembers([]);
    }
    setMessages([]);
    setReactions([]);
    setReplyTo(null);
    setLoadingOlder(false);
    pinned.current = true;
    let retry: ReturnType<typeof setTimeout> | undefined;
    const load = async () => {
      const [row, mem] = await Promise.all([loadConversation(client, id), loadMembers(client, id)]);
      if (current.current !== key) return;
      if (!row) {
        setNotFound(true);
        setLoading(false);
        return;
      }
      setConv(row);
      setMembers(mem);
      const at = jump ? await messageTime(client, jump) : null;
      const page = at ? await loadAround(client, id, at) : await loadNewest(client, id);
      if (current.current !== key) return;
      // Rows that arrived live during the load are merged into the page by id, and the messages of
      // this conversation that failed to send come back where they were.
      setMessages((live) => mergePage(live.reduce(upsertMessage, page), unsentBeside(id, page)));
      // After a jump older messages may exist however few the window holds.
      setHasOlder(page.length >= MESSAGE_PAGE_SIZE || at !== null);
      if (page.length > 0) {
        const got = await loadReactions(
          client,
          page.map((m) => m.id),
        );
        if (current.current === key) setReactions((live) => got.reduce(addReaction, live));
      }
      if (current.current !== key) return;
      setLoading(false);
      markRead();
    };
    // A failure is shown as such, and the load runs again by itself until the backend answers.
    load().catch((error: unknown) => {
      if (current.current !== key) return;
      setFailure(error);
      setLoading(false);
      retry = setTimeout(() => setAttempt((n) => n + 1), RETRY_MS);
    });
    // Leaving (or opening another) drops whatever is still on its way, the read marking included.
    return () => {
      clearTimeout(retry);
      if (current.current === key) current.current = '';
    };
  }, [client, id, jump, attempt]); // eslint-disable-line react-hooks/exhaustive-deps

  // The private channel of the conversation.
  useEffect(() => {
    if (!id) return;
    const ch = openConversationChannel(client, id, {
      messageInserted: (m) => {
        setMessages((list) => upsertMessage(list, m));
        setTyping((t) => {
          if (!t.has(m.sender_id)) return t;
          const n = new Map(t);
          n.delete(m.sender_id);
          return n;
        });
        if (m.sender_id !== selfId) markRead();
      },
      messageUpdated: (m) => setMessages((list) => replaceMessage(list, m)),
      reactionAdded: (r) =>
        setReactions((list) => addReaction(list, { message_id: r.message_id, user_id: r.user_id, emoji: r.emoji })),
      memberUpdated: (row) => setMembers((list) => list.map((x) => (x.user_id === row.user_id ? { ...x, ...row } : x))),
      membersChanged: () => {
        void reloadConversation();
      },
      typing: (userId) => setTyping((t) => new Map(t).set(userId, Date.now())),
      reactionRemoved: (r) => setReactions((list) => removeReaction(list, r)),
      joined: () => {
        void catchUp();
      },
    });
    channel.current = ch;
    return () => {
      ch.close();
      if (channel.current === ch) channel.current = null;
    };
  }, [client, id, selfId, markRead, reloadConversation, catchUp]);

  // Reading while the window is seen.
  useEffect(() => {
    const onVisible = () => markRead();
    document.addEventListener('visibilitychange', onVisible);
    window.addEventListener('focus', onVisible);
    return () => {
      document.removeEventListener('visibilitychange', onVisible);
      window.removeEventListener('focus', onVisible);
    };
  }, [markRead]);

  useEffect(() => {
    const timer = setInterval(() => {
      setTyping((t) => {
        const now = Date.now();
        const stale = [...t].filter(([, at]) => now - at > TYPING_TTL_MS);
        if (stale.length === 0) return t;
        const n = new Map(t);
        for (const [k] of stale) n.delete(k);
        return n;
      });
    }, TYPING_PRUNE_MS);
    return () => clearInterval(timer);
  }, []);

  // The page before the oldest loaded message; true when it was put in front. Every answer is
  // dropped once another conversation (or another jump) is open.
  const pageOlder = useCallback(async (): Promise<boolean> => {
    const oldest = messagesRef.current[0];
    const key = current.current;
    if (!conv || !oldest || olderBusy.current === key) return false;
    olderBusy.current = key;
    setLoadingOlder(true);
    let older: Message[];
    let got: MessageReaction[] = [];
    try {
      older = await loadOlder(client, id, oldest.created_at);
      if (older.length > 0 && current.current === key)
        got = await loadReactions(
          client,
          older.map((m) => m.id),
        );
    } catch (error) {
      // The older-messages flag stays, so the next scroll to the top tries again.
      if (olderBusy.current === key) olderBusy.current = '';
      if (current.current !== key) return false;
      setLoadingOlder(false);
      onErrorRef.current(error);
      return false;
    }
    if (olderBusy.current === key) olderBusy.current = '';
    if (current.current !== key) return false;
    setReactions((live) => got.reduce(addReaction, live));
    setMessages((list) => prependPage(list, older));
    setHasOlder(older.length >= MESSAGE_PAGE_SIZE);
    setLoadingOlder(false);
    return true;
  }, [client, conv, id]);

  const ctx: SendContext = { orgId, conversationId: id, senderId: selfId };
  const afterSend = () => {
    if (!membersRef.current.some((m) => m.user_id === selfId)) void reloadConversation();
  };
  const notifyTyping = () => {
    const now = Date.now();
    if (now - lastTyping.current < TYPING_EVERY_MS || !channel.current) return;
    lastTyping.current = now;
    channel.current.broadcast('typing', { user_id: selfId });
  };
  const { send, retry, dismiss, toggleReaction, edit, remove } = conversationWrites({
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
    onError: (error) => onErrorRef.current(error),
  });
  const broadcast: ConversationChannel['broadcast'] = (event, payload) => channel.current?.broadcast(event, payload);

  return {
    conv,
    members,
    messages,
    reactions,
    hasOlder,
    loading,
    loadingOlder,
    notFound,
    failure,
    retryLoad: () => setAttempt((n) => n + 1),
    replyTo,
    setReplyTo,
    typing,
    pinned,
    pageOlder,
    reloadConversation,
    send,
    retry,
    dismiss,
    notifyTyping,
    toggleReaction,
    edit,
    remove,
    broadcast,
  };
}

export type ConversationData = ReturnType<typeof useConversation>;
