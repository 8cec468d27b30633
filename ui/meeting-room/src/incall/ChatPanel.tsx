// The call's chat panel: the messages sent in the room and the box to send one.
import { useEffect, useRef, useState, type FormEvent } from 'react';
import { Send } from 'lucide-react';
import { formatDate } from '@ui/foundation/src/format';
import { useFeedback } from '@ui/foundation/src/feedback';
import { MAX_CHAT_LENGTH } from './chatStore';
import { useCallChat } from './useChat';

// The in-call chat: what was said since the call view opened, and a line to say more. Nothing is
// stored anywhere but in this call.
export function ChatPanel(_props: Record<string, never>) {
  const { messages, store } = useCallChat();
  const { toast } = useFeedback();
  const [text, setText] = useState('');
  const [sending, setSending] = useState(false);
  const list = useRef<HTMLDivElement>(null);
  const input = useRef<HTMLInputElement>(null);

  useEffect(() => input.current?.focus(), []);
  useEffect(() => {
    const el = list.current;
    if (el) el.scrollTop = el.scrollHeight;
  }, [messages.length]);

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    const trimmed = text.trim();
    if (trimmed === '' || sending) return;
    setSending(true);
    try {
      await store.send(trimmed);
      setText('');
    } catch {
      toast('No se pudo enviar el mensaje. Inténtalo de nuevo.', 'danger');
    } finally {
      setSending(false);
    }
  };

  return (
    <div className="flex h-full min-h-0 flex-col">
      <div ref={list} data-selectable="" className="min-h-0 flex-1 space-y-3 overflow-y-auto px-4 py-3 select-text">
        {messages.length === 0 ? (
          <p className="text-sm text-chrome-text/70">
            Los mensajes son visibles para quienes están en la llamada y no se guardan.
          </p>
        ) : (
          messages.map((m) => (
            <div key={`${m.from?.identity ?? ''}:${m.id}`} data-chat-message="">
              <p className="text-xs text-chrome-text/70">
                <span className="font-semibold text-chrome-text" data-chat-sender="">
                  {m.from?.name || 'Participante'}
                </span>
                {' · '}
                {formatDate(m.timestamp, 'HH:mm')}
              </p>
              <p className="whitespace-pre-wrap break-words text-sm text-white">{m.message}</p>
            </div>
          ))
        )}
      </div>
      <form onSubmit={submit} className="flex items-center gap-2 border-t border-white/10 p-3">
        <input
          ref={input}
          value={text}
          onChange={(e) => setText(e.target.value)}
          maxLength={MAX_CHAT_LENGTH}
          placeholder="Escribe un mensaje…"
          aria-label="Mensaje de la reunión"
          className="h-10 min-w-0 flex-1 rounded-[10px] border border-white/15 bg-white/5 px-3 text-sm text-white placeholder:text-chrome-text/50 focus:border-white/40 focus:outline-none"
        />
        <button
          type="submit"
          aria-label="Enviar"
          title="Enviar"
          disabled={sending}
          className="inline-flex h-10 w-10 shrink-0 items-center justify-center rounded-[10px] bg-primary text-primary-contrast disabled:opacity-55"
        >
          <Send size={16} aria-hidden="true" />
        </button>
      </form>
    </div>
  );
}
