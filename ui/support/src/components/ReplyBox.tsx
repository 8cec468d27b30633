// The reply card under a thread: the text box and its send button. The text stays when sending fails.
import { useState, type KeyboardEvent } from 'react';
import { Send } from 'lucide-react';
import { useFeedback } from '@ui/foundation/src/feedback';
import { friendlyError } from '@ui/foundation/src/backend/errors';
import { Button, Card, TextArea } from '@ui/foundation/src/kit';
import { isModKey } from '@ui/foundation/src/platform';

export const MAX_BODY = 8000;

export interface ReplyBoxProps {
  placeholder: string;
  sendLabel: string;
  // Sends the trimmed text; throws the backend's refusal.
  onSend: (text: string) => Promise<void>;
  // Ctrl+Enter (⌘+Enter) also sends.
  sendOnModEnter?: boolean;
}

export function ReplyBox({ placeholder, sendLabel, onSend, sendOnModEnter = false }: ReplyBoxProps) {
  const { toast } = useFeedback();
  const [text, setText] = useState('');
  const [sending, setSending] = useState(false);

  async function send() {
    const body = text.trim();
    if (!body || sending) return;
    setSending(true);
    try {
      await onSend(body);
      setText('');
    } catch (e) {
      toast(friendlyError(e), 'danger');
    } finally {
      setSending(false);
    }
  }

  function onKeyDown(event: KeyboardEvent<HTMLTextAreaElement>) {
    if (sendOnModEnter && event.key === 'Enter' && isModKey(event)) {
      event.preventDefault();
      void send();
    }
  }

  return (
    <Card className="mt-4 flex items-end gap-3 p-3">
      <TextArea
        aria-label="Respuesta"
        rows={2}
        maxLength={MAX_BODY}
        placeholder={placeholder}
        value={text}
        onChange={(e) => setText(e.target.value)}
        onKeyDown={onKeyDown}
        className="flex-1 resize-none"
      />
      <Button
        icon={<Send size={16} />}
        onClick={() => void send()}
        disabled={sending || !text.trim()}
        loading={sending}
      >
        {sendLabel}
      </Button>
    </Card>
  );
}
