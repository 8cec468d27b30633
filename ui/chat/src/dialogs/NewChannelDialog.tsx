// The dialog that creates a channel with its name, visibility and members.
import { useEffect, useState, type ReactNode } from 'react';
import { useNavigate } from 'react-router-dom';
import { Building2, Hash, Lock } from 'lucide-react';
import { useBackend } from '@ui/foundation/src/backend/BackendProvider';
import { Field, FormModal, Input, Select, cx } from '@ui/foundation/src/kit';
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

  useEffect(() => {
    if (!open) return;
    setName('');
    setTopic('');
    setMembers([]);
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

  const validate = () => {
    if (channelSlug(name).length < MIN_CHANNEL_NAME) return 'El nombre debe tener al menos 2 caracteres.';
    if (kind === 'department' && !unit) return 'Elige el departamento, área o equipo.';
    return null;
  };

  const create = () =>
    createConversation(client, {
      orgId: org.id,
      kind,
      name: channelSlug(name),
      members: kind === 'private' ? members : [],
      unit: kind === 'department' ? unit : null,
      topic: topic || null,
    });

  return (
    <FormModal
      open={open}
      onClose={onClose}
      title="Nuevo canal"
      width={560}
      submitLabel="Crear canal"
      validate={validate}
      onSubmit={create}
      onDone={(id) => {
        onCreated();
        onClose();
        navigate(`/chat/${id}`);
      }}
    >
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
    </FormModal>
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
