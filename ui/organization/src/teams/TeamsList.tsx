// The list of the company's units with tabs, search and the create dialog (`?nuevo=1`).
import { useEffect, useMemo, useState } from 'react';
import { useNavigate, useSearchParams } from 'react-router-dom';
import { Plus, Search } from 'lucide-react';
import { Button, Card, EmptyState, Input, cx } from '@ui/foundation/src/kit';
import { useOrg } from '@ui/frame/src/session/SessionProvider';
import type { OrgUnit, UnitMember } from '../types';
import { useOrgStructure } from '../useOrgStructure';
import { UnitCard } from './UnitCard';
import { UnitEditorDialog } from './UnitEditorDialog';

export type TeamsTab = 'mine' | 'all' | 'department' | 'area' | 'team' | 'archived';

const TABS: { key: TeamsTab; label: string }[] = [
  { key: 'mine', label: 'Mis equipos' },
  { key: 'all', label: 'Todos' },
  { key: 'department', label: 'Departamentos' },
  { key: 'area', label: 'Áreas' },
  { key: 'team', label: 'Equipos' },
  { key: 'archived', label: 'Archivados' },
];

// The units a tab shows, in the loaded order, filtered by the search ignoring case.
export function shownUnits(
  units: readonly OrgUnit[],
  members: readonly UnitMember[],
  tab: TeamsTab,
  userId: string,
  search: string,
): OrgUnit[] {
  const mine = new Set(members.filter((m) => m.user_id === userId).map((m) => m.unit_id));
  const needle = search.trim().toLowerCase();
  return units.filter((u) => {
    if (tab === 'archived' ? !u.is_archived : u.is_archived) return false;
    if (tab === 'mine' && !mine.has(u.id) && u.lead_user_id !== userId) return false;
    if ((tab === 'department' || tab === 'area' || tab === 'team') && u.kind !== tab) return false;
    return !needle || u.name.toLowerCase().includes(needle);
  });
}

export function TeamsList() {
  const { units, members } = useOrgStructure();
  const { membership, can } = useOrg();
  const navigate = useNavigate();
  const [params, setParams] = useSearchParams();
  const [tab, setTab] = useState<TeamsTab>('mine');
  const [search, setSearch] = useState('');
  const manages = can('structure.manage');
  const userId = membership.user_id;

  // Someone in no unit lands on "Todos" (a unit they lead counts as theirs).
  useEffect(() => {
    if (!units) return;
    const inSome =
      members.some((m) => m.user_id === userId) || units.some((u) => u.lead_user_id === userId && !u.is_archived);
    if (!inSome) setTab((t) => (t === 'mine' ? 'all' : t));
  }, [units, members, userId]);

  const shown = useMemo(
    () => (units ? shownUnits(units, members, tab, userId, search) : []),
    [units, members, tab, userId, search],
  );
  const count = (unitId: string) => members.filter((m) => m.unit_id === unitId).length;
  const create = () => setParams({ nuevo: '1' });

  return (
    <div className="mx-auto flex max-w-6xl flex-col gap-4 p-6">
      <div className="flex items-start justify-between">
        <div>
          <h1 className="text-2xl font-semibold">Equipos</h1>
          <p className="text-sm text-muted">Departamentos, áreas y equipos de trabajo de la empresa.</p>
        </div>
        {manages && (
          <Button icon={<Plus size={16} />} onClick={create}>
            Crear equipo
          </Button>
        )}
      </div>
      <div className="flex flex-wrap items-center gap-2">
        {TABS.filter((t) => t.key !== 'archived' || manages).map((t) => (
          <button
            key={t.key}
            type="button"
            aria-pressed={tab === t.key}
            onClick={() => setTab(t.key)}
            className={cx(
              'rounded-full px-3 py-1.5 text-sm',
              tab === t.key ? 'bg-primary text-primary-contrast' : 'border border-border hover:bg-surface-2',
            )}
          >
            {t.label}
          </button>
        ))}
        <div className="relative ml-auto w-64">
          <Search size={15} className="absolute left-3 top-1/2 -translate-y-1/2 text-muted" />
          <Input className="pl-9" placeholder="Buscar" value={search} onChange={(e) => setSearch(e.target.value)} />
        </div>
      </div>
      {!units ? (
        <div className="grid grid-cols-3 gap-4">
          {[0, 1, 2].map((i) => (
            <Card key={i} className="h-[150px] animate-pulse" />
          ))}
        </div>
      ) : shown.length === 0 ? (
        <Card>
          <EmptyState
            title={tab === 'mine' ? 'Aún no perteneces a ningún equipo' : 'No hay unidades aquí'}
            text={
              manages
                ? 'Crea departamentos, áreas y equipos para organizar a las personas y sus canales.'
                : 'Un administrador puede añadirte a un equipo.'
            }
            action={manages && <Button onClick={create}>Crear equipo</Button>}
          />
        </Card>
      ) : (
        <div className="grid grid-cols-3 gap-4">
          {shown.map((u) => (
            <UnitCard key={u.id} unit={u} memberCount={count(u.id)} onOpen={() => navigate(`/equipos/${u.id}`)} />
          ))}
        </div>
      )}
      <UnitEditorDialog
        open={manages && params.get('nuevo') === '1'}
        onClose={() => setParams({})}
        units={units ?? []}
        defaultKind="team"
        onSaved={(id) => navigate(`/equipos/${id}`)}
      />
    </div>
  );
}
