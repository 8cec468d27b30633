// The roles section: every role by rank with its people and keys; roles of lower rank are edited
// and deleted here, and new ones created.
import { useEffect, useState } from 'react';
import { Lock, Pencil, Plus, Trash2 } from 'lucide-react';
import { Button, Card, IconButton } from '@ui/foundation/src/kit';
import { useFeedback } from '@ui/foundation/src/feedback';
import { friendlyError } from '@ui/foundation/src/backend/errors';
import { useBackend } from '@ui/foundation/src/backend/BackendProvider';
import { useOrg } from '@ui/frame/src/session/SessionProvider';
import type { Role } from '@ui/frame/src/session/types';
import { usePeople } from '@ui/people/src';
import { AdminHeader, AdminLoading } from '../parts/AdminHeader';
import { deleteRole, listPermissions, saveRole, type Permission } from '../services/roles';
import { RoleEditor, type Draft } from './RoleEditor';
import { canEditRole, rankBounds } from './rules';
import { useRoleGrants } from './useRoleGrants';

export function RolesPage() {
  const client = useBackend();
  const { org, role: mine, can } = useOrg();
  const { people } = usePeople();
  const { roles, grants, load } = useRoleGrants();
  const { confirm, toast } = useFeedback();
  const [catalogue, setCatalogue] = useState<Permission[]>([]);
  const [draft, setDraft] = useState<Draft | null>(null);
  const bounds = rankBounds(mine.rank);
  const manage = can('roles.manage');

  useEffect(() => {
    let live = true;
    // A catalogue that fails to load leaves the editor without checkboxes.
    listPermissions(client).then(
      (rows) => live && setCatalogue(rows),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [client]);

  if (!roles) return <AdminLoading />;

  const open = (role: Role | null) =>
    setDraft(
      role
        ? {
            id: role.id,
            name: role.name,
            description: role.description ?? '',
            rank: role.rank,
            keys: new Set(grants.filter((g) => g.role_id === role.id).map((g) => g.permission_key)),
            isSystem: role.is_system,
          }
        : { id: null, name: '', description: '', rank: bounds.initial, keys: new Set(), isSystem: false },
    );

  const save = (d: Draft) =>
    saveRole(client, org.id, {
      id: d.id,
      name: d.name.trim(),
      rank: d.rank,
      permissions: [...d.keys],
      description: d.description.trim() || null,
    });

  async function remove(role: Role) {
    const yes = await confirm({
      title: 'Eliminar rol',
      text: `Se eliminará el rol «${role.name}». Sólo es posible si nadie lo tiene asignado.`,
      confirmLabel: 'Eliminar',
      danger: true,
    });
    if (!yes) return;
    try {
      await deleteRole(client, role.id);
    } catch (error) {
      toast(friendlyError(error), 'danger');
      return;
    }
    toast('Rol eliminado', 'success');
    await load();
  }

  return (
    <>
      <AdminHeader
        title="Roles y permisos"
        text="El rango define a quién puede administrar cada rol: sólo a roles de rango inferior. Sólo puedes otorgar permisos que tú mismo tienes."
        action={
          <Button icon={<Plus size={16} />} onClick={() => open(null)}>
            Nuevo rol
          </Button>
        }
      />
      <Card>
        <ul className="m-0 list-none p-0" aria-label="Roles">
          {roles.map((r) => {
            const count = people.filter((p) => p.role_id === r.id).length;
            const keys = grants.filter((g) => g.role_id === r.id).length;
            const editable = manage && canEditRole(r, mine.rank);
            return (
              <li key={r.id} className="flex items-center gap-4 border-t border-border px-5 py-3 first:border-t-0">
                <span title="Rango" className="w-8 shrink-0 text-center text-sm font-semibold text-muted">
                  {r.rank}
                </span>
                <div className="min-w-0 flex-1">
                  <div className="flex items-center gap-2 text-sm font-medium">
                    {r.name}
                    {r.is_system && (
                      <span className="rounded-full bg-surface-2 px-2 py-0.5 text-[11px] text-muted">Sistema</span>
                    )}
                  </div>
                  {r.description && <div className="truncate text-xs text-muted">{r.description}</div>}
                </div>
                <span className="w-24 shrink-0 text-xs text-muted">{count} persona(s)</span>
                <span className="w-24 shrink-0 text-xs text-muted">
                  {r.key === 'owner' ? 'Todos' : `${keys} permiso(s)`}
                </span>
                <div className="flex w-20 shrink-0 justify-end">
                  {editable ? (
                    <>
                      <IconButton label={`Editar ${r.name}`} onClick={() => open(r)}>
                        <Pencil size={16} />
                      </IconButton>
                      {!r.is_system && (
                        <IconButton
                          label={`Eliminar ${r.name}`}
                          className="text-danger hover:bg-danger-soft hover:text-danger"
                          onClick={() => void remove(r)}
                        >
                          <Trash2 size={16} />
                        </IconButton>
                      )}
                    </>
                  ) : (
                    <span title="No editable" aria-label="No editable" className="p-2 text-muted">
                      <Lock size={16} />
                    </span>
                  )}
                </div>
              </li>
            );
          })}
        </ul>
      </Card>
      {draft && (
        <RoleEditor
          draft={draft}
          onChange={setDraft}
          bounds={bounds}
          catalogue={catalogue}
          can={can}
          onSave={() => save(draft)}
          onSaved={() => {
            toast('Rol guardado', 'success');
            setDraft(null);
            void load();
          }}
          onClose={() => setDraft(null)}
        />
      )}
    </>
  );
}
