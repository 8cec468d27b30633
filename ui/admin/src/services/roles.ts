// Roles, their granted keys and the permission catalogue; roles change only through the procedures.
import { unwrap, type Backend } from '@ui/foundation/src/backend/service';
import type { Role } from '@ui/frame/src/session/types';

export interface RolePermission {
  role_id: string;
  permission_key: string;
}

export interface Permission {
  key: string;
  category: string;
  description: string;
}

export interface RoleDraft {
  id: string | null;
  name: string;
  rank: number;
  permissions: string[];
  description: string | null;
}

export async function listRoles(client: Backend, orgId: string): Promise<Role[]> {
  const rows = await unwrap(client.from('roles').select('*').eq('org_id', orgId).order('rank', { ascending: false }));
  return (rows ?? []) as Role[];
}

export async function listGrants(client: Backend, orgId: string): Promise<RolePermission[]> {
  const rows = await unwrap(client.from('role_permissions').select('role_id, permission_key').eq('org_id', orgId));
  return (rows ?? []) as RolePermission[];
}

export async function listPermissions(client: Backend): Promise<Permission[]> {
  const rows = await unwrap(
    client.from('permissions').select('*').order('category', { ascending: true }).order('key', { ascending: true }),
  );
  return (rows ?? []) as Permission[];
}

export async function saveRole(client: Backend, orgId: string, draft: RoleDraft): Promise<string> {
  return (await unwrap(
    client.rpc('upsert_role', {
      p_org: orgId,
      p_role: draft.id,
      p_name: draft.name,
      p_rank: draft.rank,
      p_permissions: draft.permissions,
      p_description: draft.description,
    }),
  )) as string;
}

export async function deleteRole(client: Backend, roleId: string): Promise<void> {
  await unwrap(client.rpc('delete_role', { p_role: roleId }));
}
