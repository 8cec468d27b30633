// The dialog that opens a direct conversation with one person or a group with several.
import { useEffect, useState } from 'react';
import { useNavigate } from 'react-router-dom';
import { useBackend } from '@ui/foundation/src/backend/BackendProvider';
import { Field, FormModal, Input } from '@ui/foundation/src/kit';
import { useOrg } from '@ui/frame/src/session/SessionProvider';
import { PeoplePicker } from '@ui/people/src';
import { createConversation, getOrCreateDm } from '../services/conversations';

export function NewMessageDialog({
  open,
  onClose,
  onCreated,
}: {
  open: boolean;
  onClose: () => void;
  onCreated: () => void;
}) {
  const client = useBackend();
  const navigate = useNavigate();
  const { org, role } = useOrg();
  const [chosen, setChosen] = useState<string[]>([]);
  const [groupName, setGroupName] = useState('');

  useEffect(() => {
    if (open) {
      setChosen([]);
      setGroupName('');
    }
  }, [open]);

  const group = chosen.length > 1;
  const disabled = chosen.length === 0 || (group && role.key === 'guest');

  const start = () =>
    group
      ? createConversation(client, {
          orgId: org.id,
          kind: 'group',
          name: groupName.trim() || null,
          members: chosen,
        })
      : getOrCreateDm(client, org.id, chosen[0] ?? '');

  return (
    <FormModal
      open={open}
      onClose={onClose}
      title="Nuevo mensaje"
      width={520}
      submitLabel={group ? 'Crear grupo' : 'Abrir conversación'}
      canSubmit={!disabled}
      onSubmit={start}
      onDone={(id) => {
        onCreated();
        onClose();
        navigate(`/chat/${id}`);
      }}
    >
      <PeoplePicker value={chosen} onChange={setChosen} multiple excludeSelf />
      {group && (
        <Field label="Nombre del grupo (opcional)" htmlFor="group-name">
          <Input id="group-name" value={groupName} maxLength={80} onChange={(e) => setGroupName(e.target.value)} />
        </Field>
      )}
    </FormModal>
  );
}
