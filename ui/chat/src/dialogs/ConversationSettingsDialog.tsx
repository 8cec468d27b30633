// The settings of a channel or group: its name and topic, and archiving it.
import { useEffect, useState } from 'react';
import { useNavigate } from 'react-router-dom';
import { useBackend } from '@ui/foundation/src/backend/BackendProvider';
import { friendlyError } from '@ui/foundation/src/backend/errors';
import { useFeedback } from '@ui/foundation/src/feedback';
import { Button, Field, FormModal, Input } from '@ui/foundation/src/kit';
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

  useEffect(() => {
    if (!open) return;
    setName(conversation.name ?? '');
    setTopic(conversation.topic ?? '');
  }, [open, conversation]);

  // A channel keeps a name it can be shown and found by.
  const validate = () =>
    conversation.kind !== 'group' && (renamedName(conversation.kind, name) ?? '').length < MIN_CHANNEL_NAME
      ? 'El nombre debe tener al menos 2 caracteres.'
      : null;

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
    <FormModal
      open={open}
      onClose={onClose}
      title="Ajustes de la conversación"
      submitLabel="Guardar"
      validate={validate}
      onSubmit={() => saveConversation(client, conversation.id, renamedName(conversation.kind, name), topic || null)}
      onDone={() => {
        toast('Cambios guardados');
        onSaved();
        onClose();
      }}
      footerStart={
        <Button variant="danger" onClick={() => void archive()}>
          Archivar
        </Button>
      }
    >
      <Field label="Nombre" htmlFor="conv-name">
        <Input id="conv-name" value={name} maxLength={80} onChange={(e) => setName(e.target.value)} />
      </Field>
      <Field label="Tema" htmlFor="conv-topic">
        <Input id="conv-topic" value={topic} maxLength={250} onChange={(e) => setTopic(e.target.value)} />
      </Field>
    </FormModal>
  );
}
