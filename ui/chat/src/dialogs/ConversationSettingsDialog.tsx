import { useEffect, useState } from 'react';
import { useNavigate } from 'react-router-dom';
import { useBackend } from '@ui/foundation/src/backend/BackendProvider';
import { friendlyError } from '@ui/foundation/src/backend/errors';
import { useFeedback } from '@ui/foundation/src/feedback';
import { Button, Field, Input, Modal } from '@ui/foundation/src/kit';
import { MIN_CHANNEL_NAME, renamedName } from '../logic/names';
import { archiveConversation, saveConversation } from '../services/conversations';
import type { Conversation } from '../types';

export function ConversationSettingsDialog({
  open,
  onClose,
  conversation,
  onSaved,
}: {
  open: boolean;
  onClose: () => void;
  conversation: Conversation;
  onSaved: () => void;
}) {
  const client = useBackend();
  const navigate = useNavigate();
  const { toast, confirm } = useFeedback();
  const [name, setName] = useState('');
  const [topic, setTopic] = useState('');
  const [busy, setBusy] = useState(false);

  useEffect(() => {
    if (!open) return;
    setName(conversation.name ?? '');
    setTopic(conversation.topic ?? '');
  }, [open, conversation]);

  const save = async () => {
    const next = renamedName(conversation.kind, name);
    // A channel keeps a name it can be shown and found by.
    if (conversation.kind !== 'group' && (next ?? '').length < MIN_CHANNEL_NAME) {
      toast('El nombre debe tener al menos 2 caracteres.', 'danger');
      return;
    }
    setBusy(true);
    try {
      await saveConversation(client, conversation.id, next, topic || null);
      toast('Cambios guardados');
      onSaved();
      onClose();
    } catch (e) {
      toast(friendlyError(e), 'danger');
    } finally {
      setBusy(false);
    }
  };

  const archive = async () => {
    const yes = await confirm({
      title: 'Archivar conversación',
      text: 'Dejará de aparecer en la lista. El historial se conserva.',
      confirmLabel: 'Archivar',
      danger: true,
    });
    if (!yes) return;
    try {
      await archiveConversation(client, conversation.id);
    } catch (e) {
      toast(friendlyError(e), 'danger');
      return;
    }
    onSaved();
    onClose();
    navigate('/chat');
  };

  return (
    <Modal
      open={open}
      onClose={onClose}
      title="Ajustes de la conversación"
      footer={
        <div className="flex w-full items-center">
          <Button
            variant="danger"
            onClick={() => {
              void archive();
            }}
          >
            Archivar
          </Button>
          <span className="flex-1" />
          <Button variant="secondary" onClick={onClose}>
            Cancelar
          </Button>
          <Button
            className="ml-2"
            loading={busy}
            onClick={() => {
              void save();
            }}
          >
            Guardar
          </Button>
        </div>
      }
    >
      <div className="space-y-4">
        <Field label="Nombre" htmlFor="conv-name">
          <Input id="conv-name" value={name} maxLength={80} onChange={(e) => setName(e.target.value)} />
        </Field>
        <Field label="Tema" htmlFor="conv-topic">
          <Input id="conv-topic" value={topic} maxLength={250} onChange={(e) => setTopic(e.target.value)} />
        </Field>
      </div>
    </Modal>
  );
}
