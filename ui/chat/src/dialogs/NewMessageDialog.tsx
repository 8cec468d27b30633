import { useEffect, useState } from 'react';
import { useNavigate } from 'react-router-dom';
import { useBackend } from '@ui/foundation/src/backend/BackendProvider';
import { friendlyError } from '@ui/foundation/src/backend/errors';
import { Alert, Button, Field, Input, Modal } from '@ui/foundation/src/kit';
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
  const [error, setError] = useState('');
  const [busy, setBusy] = useState(false);

  useEffect(() => {
    if (open) {
      setChosen([]);
      setGroupName('');
      setError('');
    }
  }, [open]);

  const group = chosen.length > 1;
  const disabled = chosen.length === 0 || (group && role.key === 'guest');

  const start = async () => {
    setError('');
    setBusy(true);
    try {
      const id = group
        ? await createConversation(client, {
            orgId: org.id,
            kind: 'group',
            name: groupName.trim() || null,
            members: chosen,
          })
        : await getOrCreateDm(client, org.id, chosen[0] ?? '');
      onCreated();
      onClose();
      navigate(`/chat/${id}`);
    } catch (e) {
      setError(friendlyError(e));
    } finally {
      setBusy(false);
    }
  };

  return (
    <Modal
      open={open}
      onClose={onClose}
      title="Nuevo mensaje"
      width={520}
      footer={
        <>
          <Button variant="secondary" onClick={onClose}>
            Cancelar
          </Button>
          <Button
            loading={busy}
            disabled={disabled}
            onClick={() => {
              void start();
            }}
          >
            {group ? 'Crear grupo' : 'Abrir conversación'}
          </Button>
        </>
      }
    >
      <div className="space-y-4">
        {error && <Alert>{error}</Alert>}
        <PeoplePicker value={chosen} onChange={setChosen} multiple excludeSelf />
        {group && (
          <Field label="Nombre del grupo (opcional)" htmlFor="group-name">
            <Input id="group-name" value={groupName} maxLength={80} onChange={(e) => setGroupName(e.target.value)} />
          </Field>
        )}
      </div>
    </Modal>
  );
}
