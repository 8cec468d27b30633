// The input box of a conversation: draft, mentions, attachments and sending.
import {
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type ClipboardEvent,
  type DragEvent,
  type KeyboardEvent,
} from 'react';
import { Paperclip, SendHorizontal, X } from 'lucide-react';
import { useBackend } from '@ui/foundation/src/backend/BackendProvider';
import { friendlyError } from '@ui/foundation/src/backend/errors';
import { useFeedback } from '@ui/foundation/src/feedback';
import { formatBytes } from '@ui/foundation/src/format';
import { IconButton, Spinner, cx } from '@ui/foundation/src/kit';
import { MAX_UPLOAD_LABEL } from '@ui/files/src';
import { UserAvatar, usePeople } from '@ui/people/src';
import { useSession } from '@ui/frame/src/session/SessionProvider';
import { addFiles, readDraft, remainingText, writeDraft, clearDraft, MAX_TEXT } from '../logic/composer';
import { insertMention, mentionCandidates, mentionQuery, sentMentions } from '../logic/mentions';
import { uploadAttachments } from '../services/attachments';
import type { ConversationKind, Message, MessageAttachment } from '../types';

export interface MessageComposerProps {
  orgId: string;
  conversationId: string;
  placeholder: string;
  replyTo: Message | null;
  onCancelReply: () => void;
  onSend: (body: string, mentions: string[], attachments: MessageAttachment[]) => Promise<void>;
  onTyping: () => void;
  kind: ConversationKind;
  memberIds: readonly string[];
}

interface Chosen {
  key: number;
  file: File;
}

const MAX_HEIGHT = 220;
let nextKey = 1;

export function MessageComposer(props: MessageComposerProps) {
  const { orgId, conversationId, replyTo, kind, memberIds } = props;
  const client = useBackend();
  const { toast } = useFeedback();
  const { people, byId } = usePeople();
  const selfId = useSession().session?.user.id ?? null;
  const [text, setText] = useState(() => readDraft(conversationId));
  const [files, setFiles] = useState<Chosen[]>([]);
  const [uploading, setUploading] = useState(false);
  const [progress, setProgress] = useState<Record<number, number>>({});
  const [query, setQuery] = useState<string | null>(null);
  const [highlight, setHighlight] = useState(0);
  const [dragOver, setDragOver] = useState(false);
  const remembered = useRef(new Set<string>());
  const field = useRef<HTMLTextAreaElement>(null);
  const picker = useRef<HTMLInputElement>(null);
  const textRef = useRef(text);
  textRef.current = text;
  const filesRef = useRef(files);
  filesRef.current = files;

  const candidates = useMemo(
    () => mentionCandidates(query, people, { kind, memberIds, selfId }),
    [query, people, kind, memberIds, selfId],
  );

  useEffect(() => {
    field.current?.focus();
  }, []);
  useEffect(() => {
    if (replyTo) field.current?.focus();
  }, [replyTo]);
  useLayoutEffect(() => {
    const el = field.current;
    if (!el) return;
    el.style.height = 'auto';
    el.style.height = `${Math.min(el.scrollHeight, MAX_HEIGHT)}px`;
  }, [text]);

  const change = (value: string, caret: number | null) => {
    setText(value);
    writeDraft(conversationId, value);
    props.onTyping();
    setQuery(mentionQuery(caret === null ? value : value.slice(0, caret)));
    setHighlight(0);
  };

  const choose = (personId: string) => {
    const person = byId.get(personId);
    const el = field.current;
    if (!person || !el) return;
    const caret = el.selectionStart ?? text.length;
    const before = insertMention(text.slice(0, caret), person.full_name);
    const value = before + text.slice(caret);
    setText(value);
    writeDraft(conversationId, value);
    remembered.current.add(personId);
    setQuery(null);
    requestAnimationFrame(() => {
      field.current?.focus();
      field.current?.setSelectionRange(before.length, before.length);
    });
  };

  const add = (incoming: readonly File[]) => {
    const result = addFiles(
      filesRef.current.map((c) => c.file),
      incoming,
    );
    if (result.tooLarge) toast(`«${result.tooLarge.name}» supera el máximo de ${MAX_UPLOAD_LABEL}.`, 'danger');
    const have = new Map(filesRef.current.map((c) => [c.file, c]));
    const next = result.files.map((file) => have.get(file) ?? { key: nextKey++, file });
    filesRef.current = next;
    setFiles(next);
  };

  const send = async () => {
    const raw = textRef.current;
    const body = raw.trim();
    const sending = filesRef.current;
    if ((!body && sending.length === 0) || uploading) return;
    let attachments: MessageAttachment[] = [];
    if (sending.length > 0) {
      setUploading(true);
      setProgress({});
      try {
        attachments = await uploadAttachments(
          client,
          orgId,
          conversationId,
          sending.map((c) => c.file),
          (i, sent, total) => {
            const key = sending[i]?.key ?? -1;
            setProgress((p) => ({ ...p, [key]: total > 0 ? Math.round((sent / total) * 100) : 0 }));
          },
        );
      } catch (error) {
        setUploading(false);
        setProgress({});
        toast(friendlyError(error), 'danger');
        return;
      }
      setUploading(false);
      setProgress({});
    }
    const mentions = sentMentions(body, remembered.current, byId);
    // Only what went out is cleared: text typed and files added during the upload stay.
    const left = remainingText(raw, textRef.current);
    const sentKeys = new Set(sending.map((c) => c.key));
    const keep = filesRef.current.filter((c) => !sentKeys.has(c.key));
    filesRef.current = keep;
    textRef.current = left;
    setText(left);
    setFiles(keep);
    if (left) writeDraft(conversationId, left);
    else clearDraft(conversationId);
    // People chosen for text typed during the uploads stay remembered for the next message.
    remembered.current = new Set(sentMentions(left, remembered.current, byId));
    setQuery(null);
    await props.onSend(body, mentions, attachments);
  };

  const keys = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (candidates.length > 0) {
      if (e.key === 'ArrowDown') {
        e.preventDefault();
        setHighlight((h) => (h + 1) % candidates.length);
        return;
      }
      if (e.key === 'ArrowUp') {
        e.preventDefault();
        setHighlight((h) => (h - 1 + candidates.length) % candidates.length);
        return;
      }
      if (e.key === 'Enter' || e.key === 'Tab') {
        e.preventDefault();
        choose((candidates[highlight] ?? candidates[0])?.id ?? '');
        return;
      }
      if (e.key === 'Escape') {
        e.preventDefault();
        setQuery(null);
        return;
      }
    }
    if (e.key === 'Enter' && !e.shiftKey && !e.nativeEvent.isComposing) {
      e.preventDefault();
      void send();
      return;
    }
    if (e.key === 'Escape' && replyTo) {
      e.preventDefault();
      props.onCancelReply();
    }
  };

  const paste = (e: ClipboardEvent<HTMLTextAreaElement>) => {
    const pasted = Array.from(e.clipboardData?.files ?? []);
    if (pasted.length === 0) return;
    e.preventDefault();
    add(pasted);
  };
  const drop = (e: DragEvent) => {
    if (!e.dataTransfer?.types.includes('Files')) return;
    e.preventDefault();
    setDragOver(false);
    add(Array.from(e.dataTransfer.files));
  };

  const canSend = (text.trim().length > 0 || files.length > 0) && !uploading;
  const replyName = replyTo ? (byId.get(replyTo.sender_id)?.full_name ?? 'Usuario') : '';

  return (
    <div className="relative px-4 pb-3">
      {candidates.length > 0 && (
        <ul
          role="listbox"
          aria-label="Personas para mencionar"
          className="absolute bottom-full left-4 z-20 mb-1 w-72 rounded-lg border border-border bg-surface p-1 shadow-card"
        >
          {candidates.map((p, i) => (
            <li
              key={p.id}
              role="option"
              aria-selected={i === highlight}
              className={cx(
                'flex cursor-pointer items-center gap-2 rounded px-2 py-1 text-sm',
                i === highlight && 'bg-surface-2',
              )}
              onMouseDown={(e) => {
                e.preventDefault();
                choose(p.id);
              }}
            >
              <UserAvatar id={p.id} size={24} />
              {p.full_name}
            </li>
          ))}
        </ul>
      )}
      <div
        className={cx('rounded-xl border bg-surface', dragOver ? 'border-primary ring-2 ring-ring' : 'border-border')}
        onDragOver={(e) => {
          if (e.dataTransfer?.types.includes('Files')) {
            e.preventDefault();
            setDragOver(true);
          }
        }}
        onDragLeave={() => setDragOver(false)}
        onDrop={drop}
      >
        {replyTo && (
          <div className="flex items-center gap-2 border-b border-border px-3 py-1.5 text-[12px] text-muted">
            <span className="min-w-0 flex-1 truncate">
              Respondiendo a <b className="text-text">{replyName}</b>: {replyTo.body || 'archivo'}
            </span>
            <IconButton label="Cancelar respuesta" onClick={props.onCancelReply}>
              <X size={14} />
            </IconButton>
          </div>
        )}
        {files.length > 0 && (
          <ul className="flex flex-wrap gap-2 px-3 pt-2" aria-label="Archivos adjuntos">
            {files.map((c) => (
              <li
                key={c.key}
                className="relative flex max-w-[240px] items-center gap-2 overflow-hidden rounded-lg bg-surface-2 px-2 py-1 text-[12px]"
              >
                <span className="min-w-0 truncate">{c.file.name}</span>
                <span className="shrink-0 text-muted">
                  {progress[c.key] !== undefined ? `${progress[c.key]} %` : formatBytes(c.file.size)}
                </span>
                {progress[c.key] !== undefined && (
                  <span
                    role="progressbar"
                    aria-label={`Subiendo ${c.file.name}`}
                    aria-valuenow={progress[c.key]}
                    className="absolute bottom-0 left-0 h-0.5 bg-primary"
                    style={{ width: `${progress[c.key]}%` }}
                  />
                )}
                <button
                  type="button"
                  aria-label="Quitar archivo"
                  className="text-muted hover:text-text"
                  disabled={uploading}
                  onClick={() =>
                    setFiles((list) => {
                      const next = list.filter((x) => x.key !== c.key);
                      filesRef.current = next;
                      return next;
                    })
                  }
                >
                  <X size={12} />
                </button>
              </li>
            ))}
          </ul>
        )}
        <div className="flex items-end gap-1 px-2 py-1.5">
          <IconButton label="Adjuntar archivo" onClick={() => picker.current?.click()}>
            <Paperclip size={18} />
          </IconButton>
          <input
            ref={picker}
            type="file"
            multiple
            hidden
            data-testid="composer-files"
            onChange={(e) => {
              add(Array.from(e.target.files ?? []));
              e.target.value = '';
            }}
          />
          <textarea
            ref={field}
            rows={1}
            value={text}
            maxLength={MAX_TEXT}
            placeholder={props.placeholder}
            aria-label={props.placeholder}
            className="max-h-[220px] min-h-[36px] flex-1 resize-none bg-transparent px-1 py-2 text-sm outline-none"
            onChange={(e) => change(e.target.value, e.target.selectionStart)}
            onKeyDown={keys}
            onPaste={paste}
          />
          <IconButton
            label="Enviar"
            disabled={!canSend}
            onClick={() => {
              void send();
            }}
          >
            {uploading ? <Spinner size={16} /> : <SendHorizontal size={18} />}
          </IconButton>
        </div>
      </div>
    </div>
  );
}
