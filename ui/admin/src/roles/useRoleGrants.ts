// The company's roles (rank descending) and their granted keys, read together on opening, when the
// company changes and on `load()`; a failed read gives an empty list.
import { useCallback, useEffect, useRef, useState } from 'react';
import { useBackend } from '@ui/foundation/src/backend/BackendProvider';
import { useOrg } from '@ui/frame/src/session/SessionProvider';
import type { Role } from '@ui/frame/src/session/types';
import { listGrants, listRoles, type RolePermission } from '../services/roles';

export interface RoleGrants {
  roles: Role[] | null;
  grants: RolePermission[];
  load: () => Promise<void>;
}

export function useRoleGrants(): RoleGrants {
  const client = useBackend();
  const { org } = useOrg();
  const [roles, setRoles] = useState<Role[] | null>(null);
  const [grants, setGrants] = useState<RolePermission[]>([]);
  const orgRef = useRef(org.id);
  orgRef.current = org.id;

  const load = useCallback(async () => {
    const orgId = org.id;
    const [r, g] = await Promise.all([
      listRoles(client, orgId).catch(() => [] as Role[]),
      listGrants(client, orgId).catch(() => [] as RolePermission[]),
    ]);
    if (orgRef.current !== orgId) return;
    setRoles(r);
    setGrants(g);
  }, [client, org.id]);

  useEffect(() => {
    setRoles(null);
    setGrants([]);
    void load();
  }, [load]);

  return { roles, grants, load };
}
