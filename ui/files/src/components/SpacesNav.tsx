// The list of spaces in the files page's sidebar: the fixed spaces, the user's teams and the trash.
import { Building2, Lock, MessageSquare, Share2, Trash2, Users } from 'lucide-react';
import { cx } from '@ui/foundation/src/kit';
import { spaceCode } from '../spaces';
import type { OrgUnit } from '@ui/organization/src';
import type { FileSpace } from '../types';

const SPACES: [FileSpace, string, typeof Lock][] = [
  [{ kind: 'private', unitId: null }, 'Mis archivos', Lock],
  [{ kind: 'org', unitId: null }, 'Empresa', Building2],
  [{ kind: 'shared', unitId: null }, 'Compartidos conmigo', Share2],
  [{ kind: 'conversations', unitId: null }, 'De conversaciones', MessageSquare],
];

export function SpacesNav({
  code,
  teams,
  onGo,
}: {
  // The space on screen.
  code: string;
  teams: readonly OrgUnit[];
  onGo: (space: FileSpace) => void;
}) {
  const entry = (s: FileSpace, label: string, Icon: typeof Lock) => {
    const active = spaceCode(s) === code;
    return (
      <button
        key={spaceCode(s)}
        type="button"
        onClick={() => onGo(s)}
        aria-current={active ? 'page' : undefined}
        className={cx(
          'flex w-full items-center gap-2 rounded-lg px-3 py-1.5 text-left text-sm',
          active ? 'bg-primary-soft font-semibold text-primary' : 'text-text hover:bg-surface-2',
        )}
      >
        <Icon size={16} aria-hidden /> <span className="truncate">{label}</span>
      </button>
    );
  };
  return (
    <nav className="flex-1 space-y-0.5 overflow-auto px-2" aria-label="Espacios">
      {SPACES.map(([s, label, Icon]) => entry(s, label, Icon))}
      {teams.length > 0 && <p className="m-0 px-3 pb-1 pt-3 text-[11px] font-semibold uppercase text-muted">Equipos</p>}
      {teams.map((t) => entry({ kind: 'unit', unitId: t.id }, t.name, Users))}
      <div className="pt-2">{entry({ kind: 'trash', unitId: null }, 'Papelera', Trash2)}</div>
    </nav>
  );
}
