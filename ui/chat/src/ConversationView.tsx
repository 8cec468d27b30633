// The open conversation: header and its actions, the message pane with paging back and jumps, the
// typing line and the composer; kept current by the conversation's private channel.
import { Fragment, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { useNavigate, useParams, useSearchParams } from 'react-router-dom';
import { Bell, BellOff, LogOut, MessageSquareOff, Settings, Users, Video } from 'lucide-react';
import { useBackend } from '@ui/foundation/src/backend/BackendProvider';
import { friendlyError } from '@ui/foundation/src/backend/errors';
import { useFeedback } from '@ui/foundation/src/feedback';
import { formatDate } from '@ui/foundation/src/format';
import { Button, EmptyState, IconButton, Spinner } from '@ui/foundation/src/kit';
import { useOrg } from '@ui/frame/src/session/SessionProvider';
import { UserAvatar, usePeople } from '@ui/people/src';
import { KindIcon } from './components/ConversationIcon';
import { MessageComposer } from './components/MessageComposer';
import { MessageItem } from './components/MessageItem';
import { MembersDialog } from './dialogs/MembersDialog';
import { ConversationSettingsDialog } from './dialogs/ConversationSettingsDialog';
import { groupMessages } from './logic/grouping';
import {
  addReaction,
  hasReaction,
  prependPage,
  reactionGroups,
  removeReaction,
  replaceMessage,
  seenBy,
  upsertMessage,
} from './logic/messageList';
import { retryOutgoing, sendOptimistic, type SendContext } from './logic/outbox';
import { typingText } from './logic/seen';
import { conversationTitle, firstWord } from './logic/title';
import { startConversationCall } from './services/calls';
import { openConversationChannel, type ConversationChannel } from './services/channels';
import { loadConversation, loadMembers, markConversationRead, removeMember, setMuted } from './services/conversations';
import {
  MESSAGE_PAGE_SIZE,
  deleteMessage,
  deleteReaction,
  editMessage,
  insertReaction,
  loadAround,
  loadNewest,
  loadOlder,
  loadReactions,
  messageTime,
} from './services/messages';
import type {
  Conversation,
  ConversationMember,
  ConversationSummary,
  Message,
  MessageAttachment,
  MessageReaction,
} from './types';
import { CONVS_EVENT, READ_EVENT } from './useUnreadCount';

export const TYPING_TTL_MS = 4000;
export const TYPING_PRUNE_MS = 1500;
export const TYPING_EVERY_MS = 2500;
export const OUTLINE_MS = 2500;
const PIN_PX = 80;
const OLDER_PX = 60;

type Dialog = 'members' | 'settings' | null;
const NO_GROUPS: { emoji: string; users: string[] }[] = [];

export function ConversationView({
  convs,
  onChanged,
}: {
  convs: readonly ConversationSummary[];
  onChanged: () => void;
}) {
  const { id = '' } = useParams();
  const [search] = useSearchParams();
  const jump = search.get('m');
  const navigate = useNavigate();
  const client = useBackend();
  const { org, session, can } = useOrg();
  const selfId = session?.user.id ?? '';
  const { byId } = usePeople();
  const { toast, confirm } = useFeedback();

  const [conv, setConv] = useState<Conversation | null>(null);
  const [members, setMembers] = useState<ConversationMember[]>([]);
  const [messages, setMessages] = useState<Message[]>([]);
  const [reactions, setReactions] = useState<MessageReaction[]>([]);
  const [hasOlder, setHasOlder] = useState(false);
  const [loading, setLoading] = useState(true);
  const [loadingOlder, setLoadingOlder] = useState(false);
  const [notFound, setNotFound] = useState(false);
  const [replyTo, setReplyTo] = useState<Message | null>(null);
  const [typing, setTyping] = useState<Map<string, number>>(new Map());
  const [dialog, setDialog] = useState<Dialog>(null);
  const pane = useRef<HTMLDivElement>(null);
  const pinned = useRef(true);
  const channel = useRef<ConversationChannel | null>(null);
  const current = useRef('');
  const olderBusy = useRef(false);
  const lastTyping = useRef(0);
  const convRef = useRef(conv);
  convRef.current = conv;
  const membersRef = useRef(members);
  membersRef.current = members;
  const messagesRef = useRef(messages);
  messagesRef.current = messages;

  const markRead = useCallback(() => {
    if (!id || document.visibilityState !== 'visible') return;
    void markConversationRead(client, id).then(() => window.dispatchEvent(new Event(READ_EVENT)));
  }, [client, id]);

  const reloadConversation = useCallback(async () => {
    const convId = id;
    const [row, mem] = await Promise.all([loadConversation(client, convId), loadMembers(client, convId)]);
    if (!current.current.startsWith(`${convId} `)) return;
    if (!row) {
      setNotFound(true);
      return;
    }
    setConv(row);
    setMembers(mem);
  }, [client, id]);

  // The conversation, its members and the page to show (the newest, or the window around `m`).
  useEffect(() => {
    const key = `${id} ${jump ?? ''}`;
    current.current = key;
    setLoading(true);
    setNotFound(false);
    // Another conversation shows nothing of the previous one while it loads.
    if (convRef.current?.id !== id) {
      setConv(null);
      setMembers([]);
    }
    setMessages([]);
    setReactions([]);
    setReplyTo(null);
    pinned.current = true;
    void (async () => {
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
      // Rows that arrived live during the load are merged into the page by id.
      setMessages((live) => live.reduce(upsertMessage, page));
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
    })();
  }, [client, id, jump]); // eslint-disable-line react-hooks/exhaustive-deps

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
    });
    channel.current = ch;
    return () => {
      ch.close();
      if (channel.current === ch) channel.current = null;
    };
  }, [client, id, selfId, markRead, reloadConversation]);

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

  // Where the pane stands after every change: on the message of the link, else at the bottom.
  useLayoutEffect(() => {
    if (loading) return;
    const el = pane.current;
    if (!el) return;
    const target = jump ? document.getElementById(`msg-${jump}`) : null;
    if (target) {
      target.scrollIntoView({ block: 'center' });
      target.style.outline = '2px solid var(--primary)';
      const t = setTimeout(() => {
        target.style.outline = '';
      }, OUTLINE_MS);
      return () => clearTimeout(t);
    }
    if (pinned.current) el.scrollTop = el.scrollHeight;
    return undefined;
  }, [messages, loading, jump]);

  const pageOlder = useCallback(async () => {
    const el = pane.current;
    const oldest = messagesRef.current[0];
    if (!conv || !oldest || olderBusy.current || !el) return;
    olderBusy.current = true;
    setLoadingOlder(true);
    const key = current.current;
    const height = el.scrollHeight;
    const older = await loadOlder(client, id, oldest.created_at);
    if (current.current !== key) {
      olderBusy.current = false;
      return;
    }
    if (older.length > 0) {
      const got = await loadReactions(
        client,
        older.map((m) => m.id),
      );
      setReactions((live) => got.reduce(addReaction, live));
    }
    setMessages((list) => prependPage(list, older));
    setHasOlder(older.length >= MESSAGE_PAGE_SIZE);
    setLoadingOlder(false);
    olderBusy.current = false;
    requestAnimationFrame(() => {
      if (pane.current) pane.current.scrollTop = pane.current.scrollHeight - height;
    });
  }, [client, conv, id]);

  const onScroll = () => {
    const el = pane.current;
    if (!el) return;
    pinned.current = el.scrollHeight - el.scrollTop - el.clientHeight < PIN_PX;
    if (el.scrollTop < OLDER_PX && hasOlder) void pageOlder();
  };

  // Names and titles.
  const others = members.filter((m) => m.user_id !== selfId);
  const partnerId = conv?.kind === 'dm' ? (others[0]?.user_id ?? null) : null;
  const summary: ConversationSummary | null = conv
    ? {
        id: conv.id,
        kind: conv.kind,
        name: conv.name,
        topic: conv.topic,
        is_member: true,
        muted: false,
        unread: 0,
        other_user_id: partnerId,
        last_message_at: null,
      }
    : null;
  const memberNames = others.flatMap((m) => {
    const n = byId.get(m.user_id)?.full_name;
    return n ? [firstWord(n)] : [];
  });
  const title = summary ? conversationTitle(summary, byId, memberNames) : '';
  const ownRow = members.find((m) => m.user_id === selfId);
  const moderator = can('channels.manage') || ownRow?.role === 'owner' || ownRow?.role === 'admin';
  const listed = convs.find((c) => c.id === id);
  const muted = listed?.muted ?? false;
  const rows = useMemo(() => groupMessages(messages), [messages]);
  const seen = useMemo(
    () =>
      seenBy(
        messages.filter((m) => !m.failed),
        members,
        selfId,
      ),
    [messages, members, selfId],
  );
  const byMessage = useMemo(() => new Map(messages.map((m) => [m.id, m])), [messages]);
  const typingNames = [...typing.keys()]
    .filter((u) => u !== selfId)
    .flatMap((u) => {
      const n = byId.get(u)?.full_name;
      return n ? [firstWord(n)] : [];
    });

  const ctx: SendContext = { orgId: org.id, conversationId: id, senderId: selfId };
  const update = (change: (list: Message[]) => Message[]) => setMessages(change);
  const afterSend = () => {
    if (!membersRef.current.some((m) => m.user_id === selfId)) void reloadConversation();
  };
  const onSend = async (body: string, mentions: string[], attachments: MessageAttachment[]) => {
    pinned.current = true;
    const parentId = replyTo?.id ?? null;
    setReplyTo(null);
    try {
      await sendOptimistic(client, ctx, { body, mentions, attachments, parentId }, update);
      afterSend();
    } catch (error) {
      toast(friendlyError(error), 'danger');
    }
  };
  const onRetry = async (m: Message) => {
    pinned.current = true;
    try {
      await retryOutgoing(client, ctx, m, update);
      afterSend();
    } catch (error) {
      toast(friendlyError(error), 'danger');
    }
  };
  const onTyping = () => {
    const now = Date.now();
    if (now - lastTyping.current < TYPING_EVERY_MS || !channel.current) return;
    lastTyping.current = now;
    channel.current.broadcast('typing', { user_id: selfId });
  };
  const toggleReaction = async (m: Message, emoji: string) => {
    const r = { message_id: m.id, user_id: selfId, emoji };
    if (hasReaction(reactions, r)) {
      setReactions((list) => removeReaction(list, r));
      await deleteReaction(client, r);
      channel.current?.broadcast('reaction_removed', { ...r });
      return;
    }
    setReactions((list) => addReaction(list, r));
    try {
      await insertReaction(client, { ...r, org_id: org.id, conversation_id: id });
    } catch (error) {
      setReactions((list) => removeReaction(list, r));
      toast(friendlyError(error), 'danger');
    }
  };
  const onEdit = async (m: Message, body: string) => {
    try {
      await editMessage(client, m.id, body);
    } catch (error) {
      toast(friendlyError(error), 'danger');
    }
  };
  const onDelete = async (m: Message) => {
    try {
      await deleteMessage(client, m.id);
    } catch (error) {
      toast(friendlyError(error), 'danger');
    }
  };

  // The items get actions that never change, so an item is drawn again only when what it shows
  // changed (paging back then draws the new page, not every loaded message).
  const latest = useRef({ toggleReaction, onEdit, onDelete, onRetry });
  latest.current = { toggleReaction, onEdit, onDelete, onRetry };
  const itemActions = useMemo(
    () => ({
      onReply: (m: Message) => setReplyTo(m),
      onToggleReaction: (m: Message, e: string) => {
        void latest.current.toggleReaction(m, e);
      },
      onEdit: (m: Message, b: string) => {
        void latest.current.onEdit(m, b);
      },
      onDelete: (m: Message) => {
        void latest.current.onDelete(m);
      },
      onRetry: (m: Message) => {
        void latest.current.onRetry(m);
      },
    }),
    [],
  );
  const groupsOf = useMemo(() => {
    const ids = new Set(messages.map((m) => m.id));
    return new Map([...ids].map((mid) => [mid, reactionGroups(reactions, mid)]));
  }, [messages, reactions]);

  const call = async () => {
    try {
      const meetingId = await startConversationCall(
        client,
        org.id,
        `Llamada: ${title}`,
        others.map((m) => m.user_id),
      );
      navigate(`/reuniones/${meetingId}/sala`);
    } catch (error) {
      toast(friendlyError(error), 'danger');
    }
  };
  const toggleMute = async () => {
    try {
      await setMuted(client, id, selfId, !muted);
      onChanged();
      toast(!muted ? 'Notificaciones silenciadas' : 'Notificaciones activadas');
    } catch (error) {
      toast(friendlyError(error), 'danger');
    }
  };
  const leave = async () => {
    const yes = await confirm({
      title: 'Salir de la conversación',
      confirmLabel: 'Salir',
      danger: true,
      text: 'Dejarás de recibir sus mensajes. Podrás volver si es un canal público o si te invitan.',
    });
    if (!yes) return;
    try {
      await removeMember(client, id, selfId);
    } catch (error) {
      toast(friendlyError(error), 'danger');
      return;
    }
    channel.current?.broadcast('members_changed', {});
    onChanged();
    navigate('/chat');
  };

  if (notFound) {
    return (
      <EmptyState
        className="m-auto"
        icon={<MessageSquareOff size={28} />}
        title="Conversación no disponible"
        text="No existe o no tienes acceso."
        action={
          <Button variant="secondary" onClick={() => navigate('/chat')}>
            Volver
          </Button>
        }
      />
    );
  }
  if (!conv || !summary)
    return (
      <div className="m-auto">
        <Spinner />
      </div>
    );

  const partner = partnerId ? byId.get(partnerId) : undefined;
  const subtitle =
    conv.kind === 'dm'
      ? partner?.status_text || partner?.job_title || ''
      : conv.topic || `${members.length} ${members.length === 1 ? 'miembro' : 'miembros'}`;
  const isMember = !!ownRow;
  const placeholder = conv.kind === 'dm' || conv.kind === 'group' ? `Mensaje para ${title}` : `Mensaje para #${title}`;
  const heading =
    conv.kind === 'dm' ? `Conversación con ${title}` : conv.kind === 'group' ? title : `Bienvenido a #${title}`;

  return (
    <div className="flex h-full min-h-0 flex-col">
      <header className="flex items-center gap-3 border-b border-border bg-surface px-4 py-2.5">
        {conv.kind === 'dm' ? (
          <UserAvatar id={partnerId} size={34} showPresence />
        ) : (
          <span className="text-muted">
            <KindIcon kind={conv.kind} size={20} />
          </span>
        )}
        <div className="min-w-0 flex-1">
          <h2 className="truncate font-semibold">{title}</h2>
          {subtitle && <p className="truncate text-[12px] text-muted">{subtitle}</p>}
        </div>
        {can('meetings.create') && (
          <IconButton
            label="Iniciar videollamada"
            onClick={() => {
              void call();
            }}
          >
            <Video size={18} />
          </IconButton>
        )}
        {isMember && (
          <IconButton
            label={muted ? 'Activar notificaciones' : 'Silenciar'}
            onClick={() => {
              void toggleMute();
            }}
          >
            {muted ? <BellOff size={18} /> : <Bell size={18} />}
          </IconButton>
        )}
        {conv.kind !== 'dm' && (
          <IconButton label="Miembros" onClick={() => setDialog('members')}>
            <Users size={18} />
          </IconButton>
        )}
        {conv.kind !== 'dm' && moderator && (
          <IconButton label="Ajustes" onClick={() => setDialog('settings')}>
            <Settings size={18} />
          </IconButton>
        )}
        {conv.kind !== 'dm' && isMember && (
          <IconButton
            label="Salir de la conversación"
            onClick={() => {
              void leave();
            }}
          >
            <LogOut size={18} />
          </IconButton>
        )}
      </header>
      <div
        ref={pane}
        onScroll={onScroll}
        className="min-h-0 flex-1 overflow-y-auto py-3"
        data-selectable
        aria-label="Mensajes"
      >
        {loading ? (
          <div className="flex h-full items-center justify-center">
            <Spinner />
          </div>
        ) : (
          <>
            {loadingOlder && (
              <div className="flex justify-center py-2">
                <Spinner size={14} />
              </div>
            )}
            {!hasOlder && (
              <div className="px-4 pb-4 pt-6">
                <h3 className="text-xl font-semibold">{heading}</h3>
                <p className="text-sm text-muted">
                  Este es el inicio del historial{conv.kind === 'private' ? ' de este canal privado' : ''}.
                </p>
              </div>
            )}
            {rows.length === 0 && <p className="px-4 text-sm text-muted">Escribe el primer mensaje.</p>}
            {rows.map(({ message, newDay, grouped }) => (
              <Fragment key={message.id}>
                {newDay && <DaySeparator at={message.created_at} />}
                <MessageItem
                  message={message}
                  grouped={grouped}
                  selfId={selfId}
                  parent={message.parent_id ? (byMessage.get(message.parent_id) ?? null) : null}
                  reactions={groupsOf.get(message.id) ?? NO_GROUPS}
                  moderator={moderator}
                  {...itemActions}
                  seenBy={seen && seen.messageId === message.id ? seen.users : undefined}
                  kind={conv.kind}
                />
              </Fragment>
            ))}
          </>
        )}
      </div>
      <div className="h-5 px-4 text-[12px] text-muted" aria-live="polite">
        {typingText(typingNames)}
      </div>
      <MessageComposer
        key={id}
        orgId={org.id}
        conversationId={id}
        placeholder={placeholder}
        replyTo={replyTo}
        onCancelReply={() => setReplyTo(null)}
        onSend={onSend}
        onTyping={onTyping}
        kind={conv.kind}
        memberIds={members.map((m) => m.user_id)}
      />
      <MembersDialog
        open={dialog === 'members'}
        onClose={() => setDialog(null)}
        conversation={conv}
        members={members}
        moderator={moderator}
        onChanged={() => {
          void reloadConversation();
          channel.current?.broadcast('members_changed', {});
        }}
      />
      <ConversationSettingsDialog
        open={dialog === 'settings'}
        onClose={() => setDialog(null)}
        conversation={conv}
        onSaved={() => {
          void reloadConversation();
          onChanged();
          window.dispatchEvent(new Event(CONVS_EVENT));
        }}
      />
    </div>
  );
}

function DaySeparator({ at }: { at: string }) {
  const text = formatDate(at, "EEEE d 'de' MMMM");
  return (
    <div className="my-3 flex items-center gap-3 px-4 text-[12px] font-medium text-muted" role="separator">
      <span className="h-px flex-1 bg-border" />
      {text.charAt(0).toUpperCase() + text.slice(1)}
      <span className="h-px flex-1 bg-border" />
    </div>
  );
}
