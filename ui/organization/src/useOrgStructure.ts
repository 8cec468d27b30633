// The organisation structure of the current company, loaded when the screen opens and kept current:
// every channel event and every local `kavix:structure` event restarts one 250 ms timer, whose end
// loads again, so a burst of changes gives a single reload.
import { useCallback, useEffect, useRef, useState } from 'react';
import { useBackend } from '@ui/foundation/src/backend/BackendProvider';
import { useOrg } from '@ui/frame/src/session/SessionProvider';
import { loadRoles, loadStructure, subscribeStructure } from './services/structure';
import { STRUCTURE_EVENT } from './structure';
import type { JobTitle, OrgUnit, Role, UnitMember } from './types';

export const STRUCTURE_DEBOUNCE_MS = 250;

export interface OrgStructure {
  units: OrgUnit[] | null;
  members: UnitMember[];
  titles: JobTitle[];
  reload: () => Promise<void>;
}

// The hook of a given company; `useOrgStructure` reads the current one from the session.
export function useStructureOf(orgId: string | null): OrgStructure {
  const client = useBackend();
  const [units, setUnits] = useState<OrgUnit[] | null>(null);
  const [members, setMembers] = useState<UnitMember[]>([]);
  const [titles, setTitles] = useState<JobTitle[]>([]);
  const orgRef = useRef(orgId);
  orgRef.current = orgId;

  const reload = useCallback(async () => {
    if (!orgId) return;
    const got = await loadStructure(client, orgId);
    if (orgRef.current !== orgId) return;
    // A part that failed to load keeps what it showed; only the first load turns it into a list.
    setUnits((prev) => got.units ?? prev ?? []);
    if (got.members) setMembers(got.members);
    if (got.titles) setTitles(got.titles);
  }, [client, orgId]);

  useEffect(() => {
    setUnits(null);
    setMembers([]);
    setTitles([]);
    if (!orgId) return;
    void reload();
    let timer: ReturnType<typeof setTimeout> | undefined;
    const later = () => {
      if (timer) clearTimeout(timer);
      timer = setTimeout(() => {
        timer = undefined;
        void reload();
      }, STRUCTURE_DEBOUNCE_MS);
    };
    const unsubscribe = subscribeStructure(client, orgId, later);
    window.addEventListener(STRUCTURE_EVENT, later);
    return () => {
      if (timer) clearTimeout(timer);
      unsubscribe();
      window.removeEventListener(STRUCTURE_EVENT, later);
    };
  }, [client, orgId, reload]);

  return { units, members, titles, reload };
}

export function useOrgStructure(): OrgStructure {
  const { org } = useOrg();
  return useStructureOf(org.id);
}

// The roles of the current company, loaded when the component starts and when the company changes.
export function useRolesOf(orgId: string | null): Role[] {
  const client = useBackend();
  const [roles, setRoles] = useState<Role[]>([]);
  useEffect(() => {
    setRoles([]);
    if (!orgId) return;
    let live = true;
    void loadRoles(client, orgId).then((r) => {
      if (live) setRoles(r);
    });
    return () => {
      live = false;
    };
  }, [client, orgId]);
  return roles;
}

export function useRoles(): Role[] {
  const { org } = useOrg();
  return useRolesOf(org.id);
}
