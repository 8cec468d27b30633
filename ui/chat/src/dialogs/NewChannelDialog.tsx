// The dialog that creates a channel with its name, visibility and members.
import { useEffect, useState, type ReactNode } from 'react';
import { useNavigate } from 'react-router-dom';
import { Building2, Hash, Lock } from 'lucide-react';
import { useBackend } from '@ui/foundation/src/backend/BackendProvider';
import { friendlyError } from '@ui/foundation/src/backend/errors';
import { Alert, Button, Field, Input, Modal, Select, cx } from '@ui/foundation/src/kit';
import { useOrg } from '@ui/frame/src/session/SessionProvider';
import { PeoplePicker } from '@ui/people/src';
import { MIN_CHANNEL_NAME, channelSlug } from '../logic/names';
import { createConversation, loadUnits } from '../services/conversations';
import type { OrgUnit } from '../types';

type ChannelKind = 'public' | 'private' | 'department';

export function NewChannelDialog({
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
  const { org, session, can } = useOrg();
  const selfId = session?.user.id ?? '';
  const [kind, setKind] = useState<ChannelKind>('public');
  const [name, setName] = useState('');
  const [topic, setTopic] = useState('');
  const [members, setMembers] = useState<string[]>([]);
  const [units, setUnits] = useState<OrgUnit[]>([]);
  const [unit, setUnit] = useState('');
  const [error, setError] = useState('');
  const [busy, setBusy] = useState(false);

  useEffect(() => {
    if (!open) return;
    setName('');
    setTopic('');
    setMembers([]);
    setError('');
    setKind('public');
    void loadUnits(client, org.id).then(setUnits);
  }, [open, client, org.id]);

  const manager = can('channels.manage') || can('structure.manage');
  const usable = manager ? units : units.filter((u) => u.lead_user_id === selfId);
  const allowed: Record<ChannelKind, boolean> = {
    public: can('channels.create'),
    private: can('channels.create'),
    department: manager || usable.length > 0,
  };

  const create = async () => {
    setError('');
    const slug = channelSlug(name);
    if (slug.length < MIN_CHANNEL_NAME) {
      setError('El nombre debe tener al menos 2 caracteres.');
      return;
    }
    if (kind === 'department' && !unit) {
      setError('Elige el departamento, área o equipo.');
      return;
    }
    setBusy(true);
    try {
      const id = await createConversation(client, {
        orgId: org.id,
        kind,
        name: slug,
        members: kind === 'private' ? members : [],
        unit: kind === 'department' ? unit : null,
        topic: topic || null,
      });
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
      title="Nuevo canal"
      width={560}
      footer={
        <>
          <Button variant="secondary" onClick={onClose}>
            Cancelar
          </Button>
          <Button
            loading={busy}
            onClick={() => {
              void create();
            }}
          >
            Crear canal
          </Button>
        </>
      }
    >
      <div className="space-y-4">
        {error && <Alert>{error}</Alert>}
        <div className="grid grid-cols-3 gap-2" role="radiogroup" aria-label="Tipo de canal">
          <Tile
            value="public"
            kind={kind}
            allowed={allowed.public}
            onPick={setKind}
            icon={<Hash size={18} />}
            label="Público"
            text="Cualquier trabajador puede verlo y unirse."
          />
          <Tile
            value="private"
            kind={kind}
            allowed={allowed.private}
            onPick={setKind}
            icon={<Lock size={18} />}
            label="Privado"
            text="Sólo las personas invitadas."
          />
          <Tile
            value="department"
            kind={kind}
            allowed={allowed.department}
            onPick={setKind}
            icon={<Building2 size={18} />}
            label="Departamento"
            text="Miembros de una unidad organizativa."
          />
        </div>
        <Field label="Nombre" htmlFor="channel-name" hint="En minúsculas y sin espacios, por ejemplo: proyecto-andes">
          <Input id="channel-name" value={name} maxLength={80} onChange={(e) => setName(e.target.value)} />
        </Field>
        <Field label="Tema (opcional)" htmlFor="channel-topic">
          <Input id="channel-topic" value={topic} maxLength={250} onChange={(e) => setTopic(e.target.value)} />
        </Field>
        {kind === 'department' && (
          <Field label="Unidad" htmlFor="channel-unit">
            <Select id="channel-unit" value={unit} onChange={(e) => setUnit(e.target.value)}>
              <option value="">Selecciona…</option>
              {usable.map((u) => (
                <option key={u.id} value={u.id}>
                  {u.name}
                </option>
              ))}
            </Select>
          </Field>
        )}
        {kind === 'private' && (
          <Field label="Miembros">
            <PeoplePicker value={members} onChange={setMembers} multiple />
          </Field>
        )}
      </div>
    </Modal>
  );
}

function Tile({
  value,
  kind,
  allowed,
  onPick,
  icon,
  label,
  text,
}: {
  value: ChannelKind;
  kind: ChannelKind;
  allowed: boolean;
  onPick: (k: ChannelKind) => void;
  icon: ReactNode;
  label: string;
  text: string;
}) {
  return (
    <button
      type="button"
      role="radio"
      aria-checked={kind === value}
      disabled={!allowed}
      onClick={() => onPick(value)}
      className={cx(
        'rounded-xl border p-3 text-left disabled:opacity-50',
        kind === value ? 'border-primary bg-primary-soft' : 'border-border hover:bg-surface-2',
      )}
    >
      <span className="text-primary">{icon}</span>
      <span className="mt-1 block text-sm font-semibold">{label}</span>
      <span className="block text-[12px] text-muted">{text}</span>
    </button>
  );
}
