// The open conversation: header and its actions, the message pane with paging back and jumps, the
// typing line and the composer. Its data comes from `useConversation`.
import { Fragment, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { useNavigate, useParams, useSearchParams } from 'react-router-dom';
import { MessageSquareOff } from 'lucide-react';
import { useBackend } from '@ui/foundation/src/backend/BackendProvider';
import { friendlyError } from '@ui/foundation/src/backend/errors';
import { useFeedback } from '@ui/foundation/src/feedback';
import { Button, EmptyState, Spinner } from '@ui/foundation/src/kit';
import { useOrg } from '@ui/frame/src/session/SessionProvider';
import { usePeople } from '@ui/people/src';
import { DaySeparator } from './components/DaySeparator';
import { LoadFailure } from './components/LoadFailure';
import { ConversationHeader, type ConversationDialog } from './components/ConversationHeader';
import { MessageComposer } from './components/MessageComposer';
import { MessageItem } from './components/MessageItem';
import { MembersDialog } from './dialogs/MembersDialog';
import { ConversationSettingsDialog } from './dialogs/ConversationSettingsDialog';
import { groupMessages } from './logic/grouping';
import { reactionGroups, seenBy } from './logic/messageList';
import { typingText } from './logic/seen';
import { conversationTitle, firstWord } from './logic/title';
import type { ConversationSummary, Message } from './types';
import { useConversation } from './useConversation';
import { CONVS_EVENT } from './useUnreadCount';

export const OUTLINE_MS = 2500;
const PIN_PX = 80;
const OLDER_PX = 60;

type Dialog = ConversationDialog | null;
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
  const { toast } = useFeedback();
  const data = useConversation({
    client,
    orgId: org.id,
    selfId,
    id,
    jump,
    onError: (error) => toast(friendlyError(error), 'danger'),
  });
  const { conv, members, messages, reactions, hasOlder, loading, loadingOlder, notFound, replyTo, typing, pinned } =
    data;
  const [dialog, setDialog] = useState<Dialog>(null);
  const pane = useRef<HTMLDivElement>(null);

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
  }, [messages, loading, jump, pinned]);

  // The older page goes in front while the message on screen stays where it was.
  const pageOlder = async () => {
    const el = pane.current;
    if (!el) return;
    const height = el.scrollHeight;
    if (!(await data.pageOlder())) return;
    requestAnimationFrame(() => {
      if (pane.current) pane.current.scrollTop = pane.current.scrollHeight - height;
    });
  };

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

  // The items get actions that never change, so an item is drawn again only when what it shows
  // changed (paging back then draws the new page, not every loaded message).
  const latest = useRef(data);
  latest.current = data;
  const itemActions = useMemo(
    () => ({
      onReply: (m: Message) => latest.current.setReplyTo(m),
      onToggleReaction: (m: Message, e: string) => {
        void latest.current.toggleReaction(m, e);
      },
      onEdit: (m: Message, b: string) => {
        void latest.current.edit(m, b);
      },
      onDelete: (m: Message) => {
        void latest.current.remove(m);
      },
      onRetry: (m: Message) => {
        void latest.current.retry(m);
      },
      onDismiss: (m: Message) => latest.current.dismiss(m),
    }),
    [],
  );
  const groupsOf = useMemo(() => {
    const ids = new Set(messages.map((m) => m.id));
    return new Map([...ids].map((mid) => [mid, reactionGroups(reactions, mid)]));
  }, [messages, reactions]);

  if (data.failure && !conv)
    return (
      <LoadFailure
        className="m-auto"
        title="No se pudo cargar la conversación"
        error={data.failure}
        onRetry={data.retryLoad}
      />
    );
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
      <ConversationHeader
        conv={conv}
        title={title}
        subtitle={subtitle}
        partnerId={partnerId}
        otherIds={others.map((m) => m.user_id)}
        muted={muted}
        isMember={isMember}
        moderator={moderator}
        onOpen={setDialog}
        onLeft={() => {
          data.broadcast('members_changed', {});
          onChanged();
          navigate('/chat');
        }}
        onMuted={onChanged}
      />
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
        ) : data.failure ? (
          <LoadFailure title="No se pudieron cargar los mensajes" error={data.failure} onRetry={data.retryLoad} />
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
        onCancelReply={() => data.setReplyTo(null)}
        onSend={data.send}
        onTyping={data.notifyTyping}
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
          void data.reloadConversation();
          data.broadcast('members_changed', {});
        }}
      />
      <ConversationSettingsDialog
        open={dialog === 'settings'}
        onClose={() => setDialog(null)}
        conversation={conv}
        onSaved={() => {
          void data.reloadConversation();
          onChanged();
          window.dispatchEvent(new Event(CONVS_EVENT));
        }}
      />
    </div>
  );
}
