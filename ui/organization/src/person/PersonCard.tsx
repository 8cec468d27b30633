// A member shown in full: presence, job title, units, contact data and their reporting lines.
import { Mail, MessageSquare, Phone, Video } from 'lucide-react';
import { Button, cx, presenceColor } from '@ui/foundation/src/kit';
import { timeAgo } from '@ui/foundation/src/format';
import { PRESENCE_LABELS, UNIT_KIND_LABELS, UserAvatar, usePeople, type DirectoryPerson } from '@ui/people/src';
import { managerChain, reportsOf, unitPath } from '../rules';
import type { OrgUnit } from '../types';

export interface PersonCardProps {
  person: DirectoryPerson;
  isSelf: boolean;
  // The units the person is in (main unit or member rows), not archived, in the units' order.
  memberUnits: OrgUnit[];
  units: OrgUnit[];
  onChat: () => void;
  onCall?: (video: boolean) => void;
  onMail: () => void;
  onOpen: (userId: string) => void;
}

const ORG_HINT =
  'Sin jefatura ni personas a cargo registradas. Se configura en Organización › Editar persona › «Reporta a».';

export function PersonCard({ person, isSelf, memberUnits, units, onChat, onCall, onMail, onOpen }: PersonCardProps) {
  const { people, byId } = usePeople();
  const chain = managerChain(person, byId);
  const reports = reportsOf(person.id, people);
  const path = unitPath(person.unit_id, units);
  const main = path[path.length - 1];
  const presenceLabel = PRESENCE_LABELS[person.presence] ?? person.presence;
  const unitNames = memberUnits.map((u) => u.name);
  // Compared by unit, so that another unit of the same name as the main one is still listed.
  const others = memberUnits.filter((u) => u.id !== main?.id).map((u) => u.name);
  const unitText = main ? `${UNIT_KIND_LABELS[main.kind]} ${main.name}` : unitNames.join(', ') || '—';
  const active = person.status === 'active';

  const rows: { person: DirectoryPerson; level: number; self?: boolean }[] = [
    ...chain.map((p, level) => ({ person: p, level })),
    { person, level: chain.length, self: true },
    ...reports.map((p) => ({ person: p, level: chain.length + 1 })),
  ];

  return (
    <div className="flex flex-col gap-5" data-testid="person-card">
      <div className="flex items-center gap-4">
        <UserAvatar id={person.id} size={80} showPresence />
        <div className="min-w-0">
          <div className="text-lg font-semibold">
            {person.full_name}
            {isSelf && ' (tú)'}
          </div>
          <div className={cx('text-sm', !person.job_title && 'text-muted')}>
            {person.job_title ?? 'Sin cargo asignado'}
          </div>
          <div className="mt-1 flex items-center gap-1.5 text-[13px] text-muted">
            <span
              className="inline-block h-2 w-2 rounded-full"
              style={{ background: presenceColor(person.presence) ?? 'var(--muted)' }}
            />
            <span>
              {presenceLabel}
              {person.status_text && ` · ${person.status_text}`}
              {!active && ' · Acceso suspendido'}
            </span>
          </div>
          {path.length > 0 && <div className="mt-1 text-[13px] text-muted">{path.map((u) => u.name).join(' › ')}</div>}
        </div>
      </div>

      {!isSelf && active && (
        <div className="flex flex-wrap gap-2">
          <Button size="sm" variant="soft" icon={<MessageSquare size={15} />} onClick={onChat}>
            Chat
          </Button>
          {onCall && (
            <>
              <Button size="sm" variant="soft" icon={<Phone size={15} />} onClick={() => onCall(false)}>
                Llamada
              </Button>
              <Button size="sm" variant="soft" icon={<Video size={15} />} onClick={() => onCall(true)}>
                Videollamada
              </Button>
            </>
          )}
          <Button size="sm" variant="soft" icon={<Mail size={15} />} onClick={onMail}>
            Correo
          </Button>
        </div>
      )}

      <dl className="grid grid-cols-[140px_1fr] gap-x-3 gap-y-2 text-sm">
        <dt className="text-muted">Correo</dt>
        <dd>{person.email}</dd>
        {person.work_phone && person.show_phone && (
          <>
            <dt className="text-muted">Teléfono laboral</dt>
            <dd>{person.work_phone}</dd>
          </>
        )}
        <dt className="text-muted">Unidad</dt>
        <dd>{unitText}</dd>
        {unitNames.length > 1 && (
          <>
            <dt className="text-muted">También en</dt>
            <dd>{others.join(', ')}</dd>
          </>
        )}
        <dt className="text-muted">Rol en la app</dt>
        <dd>{person.role_name}</dd>
        <dt className="text-muted">En la empresa</dt>
        <dd>{timeAgo(person.joined_at)}</dd>
      </dl>

      <div>
        <div className="mb-2 text-[13px] font-semibold">Organigrama</div>
        {chain.length === 0 && reports.length === 0 ? (
          <p className="text-[13px] text-muted">{ORG_HINT}</p>
        ) : (
          <ul className="flex flex-col gap-1" data-testid="person-org">
            {rows.map(({ person: p, level, self }) => (
              <li key={`${p.id}-${level}`} style={{ paddingLeft: 8 + 20 * level }}>
                <button
                  type="button"
                  disabled={self}
                  onClick={() => onOpen(p.id)}
                  className={cx(
                    'flex w-full items-center gap-2 rounded-md px-2 py-1 text-left text-sm',
                    self ? 'bg-primary-soft font-semibold' : 'hover:bg-surface-2',
                  )}
                >
                  <UserAvatar id={p.id} size={28} showPresence />
                  <span className="truncate">{p.full_name}</span>
                  <span className="truncate text-[12px] text-muted">{p.job_title ?? 'Sin cargo'}</span>
                </button>
              </li>
            ))}
          </ul>
        )}
      </div>
    </div>
  );
}
