// The dialog with a conversation's members: adding and removing them.
import { useEffect, useState } from 'react';
import { useBackend } from '@ui/foundation/src/backend/BackendProvider';
import { friendlyError } from '@ui/foundation/src/backend/errors';
import { useFeedback } from '@ui/foundation/src/feedback';
import { Button, FormModal, Modal } from '@ui/foundation/src/kit';
import { useOrg } from '@ui/frame/src/session/SessionProvider';
import { PeoplePicker, UserAvatar, usePeople } from '@ui/people/src';
import { addConversationMembers, removeMember } from '../services/conversations';
import type { Conversation, ConversationMember } from '../types';

const ROLE_TEXT: Record<string, string> = { owner: 'Creador', admin: 'Administrador' };

export function MembersDialog({
  open,
  onClose,
  conversation,
  members,
  moderator,
  onChanged,
}: {
  open: boolean;
  onClose: () => void;
  conversation: Conversation;
  members: readonly ConversationMember[];
  moderator: boolean;
  onChanged: () => void;
}) {
  const client = useBackend();
  const { session } = useOrg();
  const selfId = session?.user.id ?? '';
  const { byId } = usePeople();
  const { toast, confirm } = useFeedback();
  const [adding, setAdding] = useState(false);
  const [chosen, setChosen] = useState<string[]>([]);

  useEffect(() => {
    if (open) {
      setAdding(false);
      setChosen([]);
    }
  }, [open]);

  const kind = conversation.kind;
  const canAdd = (kind !== 'dm' && moderator) || kind === 'group' || kind === 'public';

  const remove = async (userId: string) => {
    const name = byId.get(userId)?.full_name;
    const yes = await confirm({
      title: 'Quitar de la conversación',
      text: `${name || 'Esta persona'} dejará de ver la conversación.`,
      confirmLabel: 'Quitar',
      danger: true,
    });
    if (!yes) return;
    try {
      await removeMember(client, conversation.id, userId);
      onChanged();
    } catch (e) {
      toast(friendlyError(e), 'danger');
    }
  };

  if (adding) {
    return (
      <FormModal
        open={open}
        onClose={() => setAdding(false)}
        width={480}
        title="Añadir personas"
        cancelLabel="Volver"
        submitLabel="Añadir"
        canSubmit={chosen.length > 0}
        onSubmit={() => addConversationMembers(client, conversation.id, chosen)}
        onDone={() => {
          toast('Personas añadidas');
          setAdding(false);
          onChanged();
        }}
      >
        <PeoplePicker value={chosen} onChange={setChosen} multiple exclude={members.map((m) => m.user_id)} />
      </FormModal>
    );
  }

  return (
    <Modal
      open={open}
      onClose={onClose}
      width={480}
      title={`Miembros (${members.length})`}
      footer={canAdd ? <Button onClick={() => setAdding(true)}>Añadir personas</Button> : undefined}
    >
      <ul className="divide-y divide-border">
        {members.map((m) => {
          const person = byId.get(m.user_id);
          return (
            <li key={m.user_id} className="flex items-center gap-3 py-2">
              <UserAvatar id={m.user_id} size={32} showPresence />
              <span className="min-w-0 flex-1">
                <span className="block text-sm font-medium">
                  {person?.full_name || 'Usuario'}
                  {m.user_id === selfId ? ' (tú)' : ''}
                </span>
                <span className="block text-[12px] text-muted">{ROLE_TEXT[m.role] ?? person?.job_title ?? ''}</span>
              </span>
              {moderator && kind !== 'dm' && m.user_id !== selfId && (
                <Button
                  size="sm"
                  variant="ghost"
                  onClick={() => {
                    void remove(m.user_id);
                  }}
                >
                  Quitar
                </Button>
              )}
            </li>
          );
        })}
      </ul>
    </Modal>
  );
}
