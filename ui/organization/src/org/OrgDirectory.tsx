// The directory of the company's people with filters, the invitation dialog and pending invitations.
import { useCallback, useEffect, useMemo, useState } from 'react';
import { Search, UserPlus } from 'lucide-react';
import { Button, Card, CardHeader, EmptyState, Input, Select } from '@ui/foundation/src/kit';
import { useBackend } from '@ui/foundation/src/backend/BackendProvider';
import { friendlyError } from '@ui/foundation/src/backend/errors';
import { useFeedback } from '@ui/foundation/src/feedback';
import { formatDate } from '@ui/foundation/src/format';
import { useOrg } from '@ui/frame/src/session/SessionProvider';
import { UserAvatar, usePeople, type DirectoryPerson } from '@ui/people/src';
import { InviteDialog } from '../invite/InviteDialog';
import { personUnits } from '../rules';
import { loadPendingInvitations, revokeInvitation, type PendingInvitation } from '../services/invitations';
import type { JobTitle, OrgUnit, UnitMember } from '../types';
import { useRoles } from '../useOrgStructure';

export interface DirectoryFilter {
  search: string;
  unit: string;
  role: string;
  showSuspended: boolean;
}

// The people a directory filter lets through, in directory order.
export function filterDirectory(
  people: readonly DirectoryPerson[],
  units: readonly OrgUnit[],
  members: readonly UnitMember[],
  f: DirectoryFilter,
): DirectoryPerson[] {
  const needle = f.search.toLowerCase();
  return people.filter((p) => {
    if (!f.showSuspended && p.status !== 'active') return false;
    if (needle && !`${p.full_name} ${p.email} ${p.job_title ?? ''}`.toLowerCase().includes(needle)) return false;
    if (f.unit && !personUnits(p, units, members).some((u) => u.id === f.unit)) return false;
    return !f.role || p.role_id === f.role;
  });
}

export interface OrgDirectoryProps {
  units: OrgUnit[];
  unitMembers: UnitMember[];
  titles: JobTitle[];
  onOpen: (person: DirectoryPerson) => void;
}

export function OrgDirectory({ units, unitMembers, titles, onOpen }: OrgDirectoryProps) {
  const client = useBackend();
  const { confirm, toast } = useFeedback();
  const { org, can } = useOrg();
  const { people, loading } = usePeople();
  const roles = useRoles();
  const manages = can('members.manage');
  const [search, setSearch] = useState('');
  const [unit, setUnit] = useState('');
  const [role, setRole] = useState('');
  const [inviting, setInviting] = useState(false);
  const [pending, setPending] = useState<PendingInvitation[]>([]);

  const shown = useMemo(
    () => filterDirectory(people, units, unitMembers, { search, unit, role, showSuspended: manages }),
    [people, units, unitMembers, search, unit, role, manages],
  );

  const loadPending = useCallback(async () => {
    if (!manages) return;
    try {
      setPending(await loadPendingInvitations(client, org.id));
    } catch {
      // A failed load shows no card.
      setPending([]);
    }
  }, [client, org.id, manages]);

  // Again whenever the directory's size changes: an accepted invitation adds a member.
  useEffect(() => {
    void loadPending();
  }, [loadPending, people.length]);

  const revoke = async (inv: PendingInvitation) => {
    const yes = await confirm({
      title: 'Revocar invitación',
      text: `El enlace enviado a ${inv.email} dejará de funcionar.`,
      confirmLabel: 'Revocar',
      danger: true,
    });
    if (!yes) return;
    try {
      await revokeInvitation(client, inv.id);
    } catch (e) {
      toast(friendlyError(e), 'danger');
      return;
    }
    void loadPending();
  };

  return (
    <div className="flex flex-col gap-4">
      <div className="flex flex-wrap items-center gap-2">
        <div className="relative w-72">
          <Search size={15} className="absolute left-3 top-1/2 -translate-y-1/2 text-muted" />
          <Input
            className="pl-9"
            placeholder="Buscar por nombre, correo o cargo"
            value={search}
            onChange={(e) => setSearch(e.target.value)}
          />
        </div>
        <Select aria-label="Filtrar por unidad" className="w-48" value={unit} onChange={(e) => setUnit(e.target.value)}>
          <option value="">Todas las unidades</option>
          {units
            .filter((u) => !u.is_archived)
            .map((u) => (
              <option key={u.id} value={u.id}>
                {u.name}
              </option>
            ))}
        </Select>
        <Select aria-label="Filtrar por rol" className="w-44" value={role} onChange={(e) => setRole(e.target.value)}>
          <option value="">Todos los roles</option>
          {roles.map((r) => (
            <option key={r.id} value={r.id}>
              {r.name}
            </option>
          ))}
        </Select>
        <span className="ml-auto text-sm text-muted" data-testid="directory-count">
          {shown.length} de {people.length}
        </span>
        {manages && (
          <Button icon={<UserPlus size={16} />} onClick={() => setInviting(true)}>
            Invitar
          </Button>
        )}
      </div>

      <Card className="overflow-hidden">
        <table className="w-full text-sm">
          <thead className="bg-surface-2 text-left text-[12px] text-muted">
            <tr>
              <th className="px-4 py-2">Persona</th>
              <th className="px-4 py-2">Cargo</th>
              <th className="px-4 py-2">Unidad</th>
              <th className="px-4 py-2">Rol</th>
              <th className="px-4 py-2">Estado</th>
            </tr>
          </thead>
          <tbody className="divide-y divide-border">
            {loading && people.length === 0 ? (
              <tr>
                <td colSpan={5} className="h-12 animate-pulse px-4" />
              </tr>
            ) : (
              shown.map((p) => (
                <tr
                  key={p.id}
                  data-testid="directory-row"
                  className="cursor-pointer hover:bg-surface-2"
                  onClick={() => onOpen(p)}
                >
                  <td className="px-4 py-2">
                    <div className="flex items-center gap-3">
                      <UserAvatar id={p.id} size={34} showPresence />
                      <div className="min-w-0">
                        <div className="font-medium">{p.full_name}</div>
                        <div className="text-[12px] text-muted">{p.email}</div>
                      </div>
                    </div>
                  </td>
                  <td className="px-4 py-2">{p.job_title ?? '—'}</td>
                  <td className="px-4 py-2">
                    {personUnits(p, units, unitMembers)
                      .map((u) => u.name)
                      .join(', ') || '—'}
                  </td>
                  <td className="px-4 py-2">{p.role_name}</td>
                  <td className="px-4 py-2">
                    {p.status === 'active' ? (
                      <span className="text-emerald">Activo</span>
                    ) : (
                      <span className="text-danger">Suspendido</span>
                    )}
                  </td>
                </tr>
              ))
            )}
          </tbody>
        </table>
        {!loading && shown.length === 0 && <EmptyState title="Nadie coincide con los filtros" />}
      </Card>

      {manages && pending.length > 0 && (
        <Card>
          <CardHeader title={`Invitaciones pendientes (${pending.length})`} />
          <ul className="divide-y divide-border" data-testid="pending-invitations">
            {pending.map((inv) => (
              <li key={inv.id} className="flex items-center gap-3 px-4 py-2 text-sm">
                <span className="flex-1">{inv.email}</span>
                <span className="text-muted">{inv.role?.name ?? ''}</span>
                <span className="text-muted">vence {formatDate(inv.expires_at, 'd MMM yyyy')}</span>
                <Button size="sm" variant="secondary" onClick={() => void revoke(inv)}>
                  Revocar
                </Button>
              </li>
            ))}
          </ul>
        </Card>
      )}

      <InviteDialog
        open={inviting}
        onClose={() => setInviting(false)}
        units={units}
        titles={titles}
        onInvited={() => void loadPending()}
      />
    </div>
  );
}
