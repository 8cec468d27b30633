// The unit tree and the job titles of the company.
import { useState } from 'react';
import { useNavigate } from 'react-router-dom';
import { Briefcase, ChevronRight, Network, Plus, Trash2 } from 'lucide-react';
import { Button, Card, CardHeader, EmptyState, IconButton, Input, Select } from '@ui/foundation/src/kit';
import { useBackend } from '@ui/foundation/src/backend/BackendProvider';
import { friendlyError } from '@ui/foundation/src/backend/errors';
import { useFeedback } from '@ui/foundation/src/feedback';
import { useOrg } from '@ui/frame/src/session/SessionProvider';
import { UNIT_KIND_LABELS, usePeople } from '@ui/people/src';
import { UNIT_TREE_MAX_DEPTH } from '../rules';
import { createJobTitle, deleteJobTitle } from '../services/units';
import { notifyStructureChanged } from '../structure';
import { UnitSquare } from '../teams/UnitCard';
import { UnitEditorDialog } from '../teams/UnitEditorDialog';
import type { JobTitle, OrgUnit } from '../types';

export interface UnitTreeProps {
  units: OrgUnit[];
  parent: string | null;
  depth: number;
  onOpen: (unit: OrgUnit) => void;
}

// The units under a parent (none = top level), by name; an archived unit hides its whole subtree.
export function UnitTree({ units, parent, depth, onOpen }: UnitTreeProps) {
  if (depth > UNIT_TREE_MAX_DEPTH) return null;
  const level = units.filter((u) => !u.is_archived && u.parent_id === parent);
  if (level.length === 0) return null;
  return (
    <ul className={depth > 0 ? 'ml-4 border-l border-border pl-3' : ''}>
      {level.map((u) => (
        <li key={u.id}>
          <button
            type="button"
            data-testid="unit-tree-row"
            onClick={() => onOpen(u)}
            className="flex w-full items-center gap-2 rounded-md p-2 text-left text-sm hover:bg-surface-2"
          >
            <UnitSquare unit={u} size={28} />
            <span className="flex-1 truncate">{u.name}</span>
            <span className="text-[12px] text-muted">{UNIT_KIND_LABELS[u.kind]}</span>
            <ChevronRight size={15} className="text-muted" />
          </button>
          <UnitTree units={units} parent={u.id} depth={depth + 1} onOpen={onOpen} />
        </li>
      ))}
    </ul>
  );
}

export function deleteTitleText(title: JobTitle, holders: number): string {
  return holders > 0
    ? `${holders} persona(s) tienen este cargo y quedarán sin cargo asignado.`
    : `Se eliminará el cargo «${title.name}».`;
}

export function StructureTab({ units, titles }: { units: OrgUnit[]; titles: JobTitle[] }) {
  const client = useBackend();
  const navigate = useNavigate();
  const { confirm, toast } = useFeedback();
  const { org, can } = useOrg();
  const { people } = usePeople();
  const manages = can('structure.manage');
  const [creating, setCreating] = useState(false);
  const [name, setName] = useState('');
  const [superior, setSuperior] = useState('');
  const [adding, setAdding] = useState(false);
  const live = units.filter((u) => !u.is_archived);

  const add = async () => {
    if (name.trim().length < 2 || adding) return;
    setAdding(true);
    try {
      await createJobTitle(client, org.id, name, superior || null);
    } catch (e) {
      toast(friendlyError(e), 'danger');
      return;
    } finally {
      setAdding(false);
    }
    setName('');
    setSuperior('');
    notifyStructureChanged();
  };

  const remove = async (title: JobTitle) => {
    const holders = people.filter((p) => p.job_title_id === title.id).length;
    const yes = await confirm({
      title: 'Eliminar cargo',
      text: deleteTitleText(title, holders),
      confirmLabel: 'Eliminar',
      danger: true,
    });
    if (!yes) return;
    try {
      await deleteJobTitle(client, title.id);
    } catch (e) {
      toast(friendlyError(e), 'danger');
      return;
    }
    notifyStructureChanged();
  };

  const superiorOf = (t: JobTitle) => titles.find((x) => x.id === t.reports_to_id);

  return (
    <div className="grid grid-cols-[1fr_420px] gap-4">
      <Card>
        <CardHeader
          title="Departamentos, áreas y equipos"
          icon={<Network size={16} />}
          action={
            manages && (
              <Button size="sm" variant="soft" icon={<Plus size={15} />} onClick={() => setCreating(true)}>
                Nueva unidad
              </Button>
            )
          }
        />
        <div className="p-2">
          {live.length === 0 ? (
            <EmptyState
              title="Aún no hay unidades"
              text={manages ? 'Crea el primer departamento para empezar a ordenar la empresa.' : undefined}
            />
          ) : (
            <UnitTree units={units} parent={null} depth={0} onOpen={(u) => navigate(`/equipos/${u.id}`)} />
          )}
        </div>
      </Card>
      <Card>
        <CardHeader title="Cargos" icon={<Briefcase size={16} />} />
        <div className="flex flex-col gap-3 p-4">
          {manages && (
            <div className="flex flex-col gap-2">
              <Input
                maxLength={80}
                placeholder="Nuevo cargo, p. ej. Jefa de Operaciones"
                value={name}
                onChange={(e) => setName(e.target.value)}
                onKeyDown={(e) => {
                  if (e.key === 'Enter') void add();
                }}
              />
              <div className="flex gap-2">
                <Select aria-label="Cargo superior" value={superior} onChange={(e) => setSuperior(e.target.value)}>
                  <option value="">Sin cargo superior</option>
                  {titles.map((t) => (
                    <option key={t.id} value={t.id}>
                      Reporta a: {t.name}
                    </option>
                  ))}
                </Select>
                <Button loading={adding} disabled={name.trim().length < 2} onClick={() => void add()}>
                  Añadir
                </Button>
              </div>
            </div>
          )}
          {titles.length === 0 ? (
            <p className="text-sm text-muted">No hay cargos definidos.</p>
          ) : (
            <ul className="divide-y divide-border" data-testid="job-titles">
              {titles.map((t) => (
                <li key={t.id} className="flex items-center gap-2 py-2 text-sm">
                  <span className="flex-1">
                    {t.name}
                    {superiorOf(t) && <span className="text-muted"> · reporta a {superiorOf(t)?.name}</span>}
                  </span>
                  <span className="text-[12px] text-muted">{people.filter((p) => p.job_title_id === t.id).length}</span>
                  {manages && (
                    <IconButton label={`Eliminar cargo ${t.name}`} onClick={() => void remove(t)}>
                      <Trash2 size={15} />
                    </IconButton>
                  )}
                </li>
              ))}
            </ul>
          )}
        </div>
      </Card>
      <UnitEditorDialog open={creating} onClose={() => setCreating(false)} units={units} defaultKind="department" />
    </div>
  );
}
