// One message of the conversation: header or grouped line, reply quote, body, attachments,
// reactions, the failed state, the read receipt and the actions of the hover toolbar.
import { memo, useRef, useState, type KeyboardEvent } from 'react';
import { AlertCircle, Copy, Pencil, Reply, SmilePlus, Trash2 } from 'lucide-react';
import { Button, cx } from '@ui/foundation/src/kit';
import { useFeedback } from '@ui/foundation/src/feedback';
import { formatDate } from '@ui/foundation/src/format';
import { UserAvatar, usePeople } from '@ui/people/src';
import { seenByText } from '../logic/seen';
import { firstWord } from '../logic/title';
import type { Message } from '../types';
import { AttachmentView } from './AttachmentView';
import { ALL_EMOJI, QUICK_EMOJI } from './emoji';
import { MessageBody } from './MessageBody';

export interface MessageItemProps {
  message: Message;
  grouped: boolean;
  selfId: string;
  parent: Message | null;
  reactions: { emoji: string; users: string[] }[];
  moderator: boolean;
  onReply: (m: Message) => void;
  onToggleReaction: (m: Message, emoji: string) => void;
  onEdit: (m: Message, body: string) => void;
  onDelete: (m: Message) => void;
  onRetry: (m: Message) => void;
  onDismiss: (m: Message) => void;
  seenBy?: string[];
  kind: string;
}

const time = (iso: string) => formatDate(iso, 'HH:mm');

function MessageItemView(props: MessageItemProps) {
  const { message: m, grouped, selfId, parent, reactions, moderator, seenBy, kind } = props;
  const { byId } = usePeople();
  const { toast, confirm } = useFeedback();
  const [editing, setEditing] = useState(false);
  const [draft, setDraft] = useState(m.body);
  const [grid, setGrid] = useState(false);
  const editBox = useRef<HTMLTextAreaElement>(null);
  const name = (id: string) => byId.get(id)?.full_name;

  if (m.deleted_at) {
    return (
      <div className={cx('pl-[60px] pr-4 text-sm italic text-muted', grouped ? 'pt-0.5' : 'pt-3')}>
        Mensaje eliminado
      </div>
    );
  }

  const own = m.sender_id === selfId;
  const startEdit = () => {
    setDraft(m.body);
    setEditing(true);
    requestAnimationFrame(() => {
      const box = editBox.current;
      if (box) {
        box.focus();
        box.setSelectionRange(box.value.length, box.value.length);
      }
    });
  };
  const stopEdit = () => {
    setEditing(false);
    setDraft(m.body);
  };
  const save = () => {
    const text = draft.trim();
    if (text && draft !== m.body) props.onEdit(m, text);
    setEditing(false);
  };
  const editKeys = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (e.key === 'Escape') {
      e.preventDefault();
      stopEdit();
    }
    if (e.key === 'Enter' && !e.shiftKey) {
      e.preventDefault();
      save();
    }
  };
  const remove = async () => {
    const yes = await confirm({
      title: 'Eliminar mensaje',
      text: 'El mensaje se eliminará para todos. Esta acción no se puede deshacer.',
      confirmLabel: 'Eliminar',
      danger: true,
    });
    if (yes) props.onDelete(m);
  };
  const copy = async () => {
    try {
      await navigator.clipboard.writeText(m.body);
      toast('Texto copiado');
    } catch {
      toast('No se pudo copiar el texto.', 'danger');
    }
  };
  const quote = () => {
    if (!parent) return 'Mensaje anterior';
    if (parent.deleted_at) return 'Mensaje eliminado';
    return parent.body || 'Archivo adjunto';
  };
  const seen =
    seenBy && seenBy.length > 0
      ? seenByText(
          seenBy.map((id) => firstWord(name(id) ?? '') || null),
          kind,
        )
      : '';

  return (
    <div
      id={`msg-${m.id}`}
      data-message={m.id}
      className={cx(
        'group relative flex gap-3 px-4 hover:bg-surface-2/60',
        grouped ? 'pt-0.5' : 'pt-3',
        m.pending && 'opacity-60',
      )}
      onMouseLeave={() => setGrid(false)}
    >
      <div className="w-9 shrink-0">
        {grouped ? (
          <span className="invisible pt-1 text-[11px] text-muted group-hover:visible">{time(m.created_at)}</span>
        ) : (
          <UserAvatar id={m.sender_id} size={36} />
        )}
      </div>
      <div className="min-w-0 flex-1">
        {!grouped && (
          <div className="flex items-baseline gap-2">
            <span className="text-sm font-semibold">{name(m.sender_id) || 'Usuario'}</span>
            <span className="text-[11px] text-muted">{time(m.created_at)}</span>
          </div>
        )}
        {m.parent_id && (
          <button
            type="button"
            className="mb-1 flex max-w-full items-center gap-1 truncate rounded border-l-2 border-primary bg-surface-2 px-2 py-0.5 text-left text-[12px] text-muted"
            onClick={() =>
              document.getElementById(`msg-${m.parent_id}`)?.scrollIntoView({ behavior: 'smooth', block: 'center' })
            }
          >
            <Reply size={12} aria-hidden />
            <b className="text-text">{(parent && name(parent.sender_id)) || 'Mensaje'}</b>{' '}
            <span className="truncate">{quote()}</span>
          </button>
        )}
        {editing ? (
          <div>
            <textarea
              ref={editBox}
              rows={2}
              value={draft}
              aria-label="Editar mensaje"
              onChange={(e) => setDraft(e.target.value)}
              onKeyDown={editKeys}
              className="w-full rounded-lg border border-border bg-surface px-2 py-1 text-sm"
            />
            <div className="mt-1 flex gap-2">
              <Button size="sm" onClick={save}>
                Guardar
              </Button>
              <Button size="sm" variant="ghost" onClick={stopEdit}>
                Cancelar
              </Button>
            </div>
          </div>
        ) : m.body ? (
          <div>
            <MessageBody body={m.body} mentions={m.mentions} />
            {m.edited_at && <span className="text-[11px] text-muted">(editado)</span>}
          </div>
        ) : null}
        {m.attachments.map((a) => (
          <AttachmentView key={a.file_id} file={a} />
        ))}
        {reactions.length > 0 && (
          <div className="mt-1 flex flex-wrap gap-1">
            {reactions.map((g) => {
              const mine = g.users.includes(selfId);
              return (
                <button
                  key={g.emoji}
                  type="button"
                  title={g.users.map((id) => name(id) ?? '').join(', ')}
                  aria-pressed={mine}
                  aria-label={`${g.emoji} ${g.users.length}`}
                  onClick={() => props.onToggleReaction(m, g.emoji)}
                  className={cx(
                    'rounded-full border px-2 text-[12px]',
                    mine ? 'border-primary bg-primary-soft text-primary' : 'border-border bg-surface',
                  )}
                >
                  {g.emoji} {g.users.length}
                </button>
              );
            })}
          </div>
        )}
        {m.failed && (
          <div className="mt-1 flex items-center gap-3 text-[12px]">
            <button type="button" className="flex items-center gap-1 text-danger" onClick={() => props.onRetry(m)}>
              <AlertCircle size={13} aria-hidden />
              No se envió. Reintentar
            </button>
            <button type="button" className="text-muted hover:underline" onClick={() => props.onDismiss(m)}>
              Descartar
            </button>
          </div>
        )}
        {seen && <div className="mt-0.5 text-[11px] text-muted">{seen}</div>}
      </div>
      {!m.pending && !editing && (
        <div
          role="toolbar"
          aria-label="Acciones del mensaje"
          className="absolute -top-3 right-4 hidden items-center gap-0.5 rounded-lg border border-border bg-surface p-0.5 shadow-card group-hover:flex group-focus-within:flex"
        >
          {QUICK_EMOJI.slice(0, 3).map((e) => (
            <ToolButton key={e} label={`Reaccionar ${e}`} onClick={() => props.onToggleReaction(m, e)}>
              {e}
            </ToolButton>
          ))}
          <ToolButton label="Más reacciones" onClick={() => setGrid((g) => !g)}>
            <SmilePlus size={15} />
          </ToolButton>
          <ToolButton label="Responder" onClick={() => props.onReply(m)}>
            <Reply size={15} />
          </ToolButton>
          {m.body && (
            <ToolButton
              label="Copiar texto"
              onClick={() => {
                void copy();
              }}
            >
              <Copy size={15} />
            </ToolButton>
          )}
          {own && m.body && (
            <ToolButton label="Editar" onClick={startEdit}>
              <Pencil size={15} />
            </ToolButton>
          )}
          {(own || moderator) && (
            <ToolButton
              label="Eliminar"
              onClick={() => {
                void remove();
              }}
            >
              <Trash2 size={15} />
            </ToolButton>
          )}
          {grid && (
            <div
              className="absolute right-0 top-8 z-20 grid grid-cols-8 gap-0.5 rounded-lg border border-border bg-surface p-1 shadow-card"
              onMouseLeave={() => setGrid(false)}
            >
              {ALL_EMOJI.map((e) => (
                <button
                  key={e}
                  type="button"
                  aria-label={`Reaccionar ${e}`}
                  className="h-7 w-7 rounded hover:bg-surface-2"
                  onClick={() => {
                    props.onToggleReaction(m, e);
                    setGrid(false);
                  }}
                >
                  {e}
                </button>
              ))}
            </div>
          )}
        </div>
      )}
    </div>
  );
}

const sameList = (a: readonly string[] | undefined, b: readonly string[] | undefined) =>
  a === b || (!!a && !!b && a.length === b.length && a.every((x, i) => x === b[i]));
const sameGroups = (a: MessageItemProps['reactions'], b: MessageItemProps['reactions']) =>
  a === b || (a.length === b.length && a.every((g, i) => g.emoji === b[i]?.emoji && sameList(g.users, b[i]?.users)));

// Drawn again only when what it shows changes; the view hands it actions that never change.
export const MessageItem = memo(
  MessageItemView,
  (a, b) =>
    a.message === b.message &&
    a.grouped === b.grouped &&
    a.selfId === b.selfId &&
    a.parent === b.parent &&
    a.moderator === b.moderator &&
    a.kind === b.kind &&
    sameList(a.seenBy, b.seenBy) &&
    sameGroups(a.reactions, b.reactions) &&
    a.onReply === b.onReply &&
    a.onToggleReaction === b.onToggleReaction &&
    a.onEdit === b.onEdit &&
    a.onDelete === b.onDelete &&
    a.onRetry === b.onRetry &&
    a.onDismiss === b.onDismiss,
);

function ToolButton({ label, onClick, children }: { label: string; onClick: () => void; children: React.ReactNode }) {
  return (
    <button
      type="button"
      aria-label={label}
      title={label}
      onClick={onClick}
      className="flex h-7 w-7 items-center justify-center rounded text-muted hover:bg-surface-2 hover:text-text"
    >
      {children}
    </button>
  );
}
