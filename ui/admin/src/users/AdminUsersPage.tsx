// The people of the company with filters, the person dialog to manage one, and the pending
// invitations with their revocation and the invitation dialog.
import { useMemo, useState } from 'react';
import { useNavigate } from 'react-router-dom';
import { Search, UserPlus } from 'lucide-react';
import { Button, Card, Input, Select } from '@ui/foundation/src/kit';
import { formatDate, timeAgo } from '@ui/foundation/src/format';
import { useFeedback } from '@ui/foundation/src/feedback';
import { friendlyError } from '@ui/foundation/src/backend/errors';
import { useBackend } from '@ui/foundation/src/backend/BackendProvider';
import { useOrg } from '@ui/frame/src/session/SessionProvider';
import { UserAvatar, usePeople, type DirectoryPerson } from '@ui/people/src';
import {
  InviteDialog,
  PersonDialog,
  revokeInvitation,
  useOrgStructure,
  type PendingInvitation,
} from '@ui/organization/src';
import { AdminHeader } from '../parts/AdminHeader';
import { useRoleGrants } from '../roles/useRoleGrants';
import { isOwnerLevel } from '../roles/rules';
import { filterPeople, type PeopleFilters } from './filter';
import { useInvitations } from './useInvitations';

export function AdminUsersPage() {
  const client = useBackend();
  const { org, role } = useOrg();
  const { people } = usePeople();
  const { roles } = useRoleGrants();
  const { units, members, titles } = useOrgStructure();
  const { confirm, toast } = useFeedback();
  const navigate = useNavigate();
  const [filters, setFilters] = useState<PeopleFilters>({ search: '', status: '', roleId: '' });
  const [chosen, setChosen] = useState<DirectoryPerson | null>(null);
  const [inviting, setInviting] = useState(false);
  const { invitations, reload } = useInvitations(org.id, people.length);
  const shown = useMemo(() => filterPeople(people, filters), [people, filters]);
  const unitName = (id: string | null) => (id && units?.find((u) => u.id === id)?.name) || '—';

  async function revoke(invitation: PendingInvitation) {
    const yes = await confirm({
      title: 'Revocar invitación',
      text: `El enlace enviado a ${invitation.email} dejará de funcionar.`,
      confirmLabel: 'Revocar',
      danger: true,
    });
    if (!yes) return;
    try {
      await revokeInvitation(client, invitation.id);
    } catch (error) {
      toast(friendlyError(error), 'danger');
      return;
    }
    await reload();
  }

  return (
    <>
      <AdminHeader
        title="Usuarios e invitaciones"
        text={
          isOwnerLevel(role.rank)
            ? 'Como propietario puedes administrar a todas las personas de la empresa.'
            : `Sólo puedes administrar a personas con un rol inferior al tuyo (${role.name}).`
        }
        action={
          <>
            <Button variant="secondary" onClick={() => navigate('/organizacion')}>
              Departamentos y cargos
            </Button>
            <Button icon={<UserPlus size={16} />} onClick={() => setInviting(true)}>
              Invitar
            </Button>
          </>
        }
      />
      <div className="mb-4 flex flex-wrap items-center gap-3">
        <div className="relative w-[18rem]">
          <Search size={16} className="absolute left-3 top-3 text-muted" aria-hidden />
          <Input
            aria-label="Buscar usuarios"
            placeholder="Buscar por nombre o correo"
            className="w-[18rem] pl-9"
            value={filters.search}
            onChange={(e) => setFilters({ ...filters, search: e.target.value })}
          />
        </div>
        <Select
          aria-label="Estado"
          className="w-auto"
          value={filters.status}
          onChange={(e) => setFilters({ ...filters, status: e.target.value as PeopleFilters['status'] })}
        >
          <option value="">Todos los estados</option>
          <option value="active">Activos</option>
          <option value="suspended">Suspendidos</option>
        </Select>
        <Select
          aria-label="Rol"
          className="w-auto"
          value={filters.roleId}
          onChange={(e) => setFilters({ ...filters, roleId: e.target.value })}
        >
          <option value="">Todos los roles</option>
          {(roles ?? []).map((r) => (
            <option key={r.id} value={r.id}>
              {r.name}
            </option>
          ))}
        </Select>
      </div>
      <Card className="overflow-hidden">
        <table className="w-full text-left text-sm">
          <thead className="border-b border-border text-xs text-muted">
            <tr>
              <th className="px-4 py-2.5 font-medium">Persona</th>
              <th className="px-4 py-2.5 font-medium">Rol</th>
              <th className="px-4 py-2.5 font-medium">Unidad</th>
              <th className="px-4 py-2.5 font-medium">Estado</th>
              <th className="px-4 py-2.5 font-medium">Ingreso</th>
              <th className="px-4 py-2.5" />
            </tr>
          </thead>
          <tbody>
            {shown.length === 0 ? (
              <tr>
                <td colSpan={6} className="px-4 py-6 text-center text-muted">
                  Sin resultados
                </td>
              </tr>
            ) : (
              shown.map((p) => (
                <tr key={p.id} className="border-t border-border first:border-t-0">
                  <td className="px-4 py-2.5">
                    <div className="flex items-center gap-2.5">
                      <UserAvatar id={p.id} size={30} />
                      <div className="min-w-0">
                        <div className="truncate font-medium">{p.full_name}</div>
                        <div className="truncate text-xs text-muted">{p.email}</div>
                      </div>
                    </div>
                  </td>
                  <td className="px-4 py-2.5">{p.role_name}</td>
                  <td className="px-4 py-2.5">{unitName(p.unit_id)}</td>
                  <td className="px-4 py-2.5">
                    {p.status === 'active' ? (
                      <span className="rounded-full bg-primary-soft px-2 py-0.5 text-xs text-emerald">Activo</span>
                    ) : (
                      <span className="rounded-full bg-danger-soft px-2 py-0.5 text-xs text-danger">Suspendido</span>
                    )}
                  </td>
                  <td className="px-4 py-2.5">{formatDate(p.joined_at, 'd MMM yyyy')}</td>
                  <td className="px-4 py-2.5 text-right">
                    <Button size="sm" variant="ghost" onClick={() => setChosen(p)}>
                      Gestionar
                    </Button>
                  </td>
                </tr>
              ))
            )}
          </tbody>
        </table>
      </Card>
      <h2 className="mb-3 mt-8 text-[17px] font-semibold">Invitaciones pendientes ({invitations.length})</h2>
      <Card>
        {invitations.length === 0 ? (
          <p className="m-0 px-6 py-5 text-sm text-muted">No hay invitaciones pendientes.</p>
        ) : (
          <ul className="m-0 list-none p-0" aria-label="Invitaciones pendientes">
            {invitations.map((inv) => (
              <li key={inv.id} className="flex items-center gap-3 border-t border-border px-6 py-3 first:border-t-0">
                <div className="min-w-0 flex-1">
                  <div className="truncate text-sm font-medium">{inv.email}</div>
                  <div className="text-xs text-muted">
                    {inv.role?.name ?? ''} · enviada {timeAgo(inv.created_at).toLowerCase()} ·{' '}
                    {new Date(inv.expires_at).getTime() < Date.now() ? (
                      <span className="text-danger">expirada</span>
                    ) : (
                      `vence el ${formatDate(inv.expires_at, 'd MMM')}`
                    )}
                  </div>
                </div>
                <Button size="sm" variant="ghost-danger" onClick={() => void revoke(inv)}>
                  Revocar
                </Button>
              </li>
            ))}
          </ul>
        )}
      </Card>
      <PersonDialog
        person={chosen}
        onClose={() => setChosen(null)}
        units={units ?? []}
        unitMembers={members}
        titles={titles}
      />
      <InviteDialog
        open={inviting}
        onClose={() => setInviting(false)}
        units={units ?? []}
        titles={titles}
        onInvited={() => void reload()}
      />
    </>
  );
}
