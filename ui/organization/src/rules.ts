// The rules the organisation screens share: who may manage whom, which roles a manager may give,
// and the walks through managers and units, each bounded so that a cycle in the data never hangs.
import type { DirectoryPerson } from '@ui/people/src';
import { assignableRoles, OWNER_RANK } from './structure';
import type { OrgUnit, Role, UnitMember } from './types';

// Whether the user (holding members.manage or not, with that rank) may manage the person.
export function mayManage(
  user: { id: string; rank: number; canManage: boolean },
  person: Pick<DirectoryPerson, 'id' | 'role_rank'>,
): boolean {
  if (!user.canManage || person.id === user.id) return false;
  return user.rank >= OWNER_RANK || person.role_rank < user.rank;
}

// The roles the person dialog offers: the person's current role and those the user may give.
export function editableRoles(roles: readonly Role[], currentRoleId: string, rank: number): Role[] {
  const given = new Set(assignableRoles(roles, rank).map((r) => r.id));
  return roles.filter((r) => r.id === currentRoleId || given.has(r.id));
}

// The roles an invitation may carry: those the inviter may give, never the owner's.
export function invitableRoles(roles: readonly Role[], rank: number): Role[] {
  return assignableRoles(roles, rank).filter((r) => r.key !== 'owner');
}

// The role an invitation starts with: the worker's, else the lowest offered (roles come by rank
// descending), else none.
export function defaultInviteRole(offered: readonly Role[]): string {
  return offered.find((r) => r.key === 'worker')?.id ?? offered[offered.length - 1]?.id ?? '';
}

export const CHAIN_LIMIT = 6;

// The person's superiors, top-most first: at most six, each once, ending at a cycle.
export function managerChain(
  person: Pick<DirectoryPerson, 'id' | 'manager_user_id'>,
  byId: ReadonlyMap<string, DirectoryPerson>,
): DirectoryPerson[] {
  const chain: DirectoryPerson[] = [];
  const seen = new Set([person.id]);
  let next = person.manager_user_id ? byId.get(person.manager_user_id) : undefined;
  while (next && !seen.has(next.id) && chain.length < CHAIN_LIMIT) {
    seen.add(next.id);
    chain.unshift(next);
    next = next.manager_user_id ? byId.get(next.manager_user_id) : undefined;
  }
  return chain;
}

// The units above the person's main unit and it, top-most first: at most six, each once.
export function unitPath(unitId: string | null, units: readonly OrgUnit[]): OrgUnit[] {
  const byId = new Map(units.map((u) => [u.id, u]));
  const path: OrgUnit[] = [];
  const seen = new Set<string>();
  let next = unitId ? byId.get(unitId) : undefined;
  while (next && !seen.has(next.id) && path.length < CHAIN_LIMIT) {
    seen.add(next.id);
    path.unshift(next);
    next = next.parent_id ? byId.get(next.parent_id) : undefined;
  }
  return path;
}

// The units a person is in (main unit or member rows) that are not archived, in the units' order.
export function personUnits(
  person: Pick<DirectoryPerson, 'id' | 'unit_id'>,
  units: readonly OrgUnit[],
  members: readonly UnitMember[],
): OrgUnit[] {
  const inUnit = new Set(members.filter((m) => m.user_id === person.id).map((m) => m.unit_id));
  if (person.unit_id) inUnit.add(person.unit_id);
  return units.filter((u) => !u.is_archived && inUnit.has(u.id));
}

// The active members reporting to the person, in directory order.
export function reportsOf(personId: string, people: readonly DirectoryPerson[]): DirectoryPerson[] {
  return people.filter((p) => p.status === 'active' && p.manager_user_id === personId);
}

export const CHART_CHILD_DEPTH = 12;

export interface OrgChartPlan {
  // Roots with reports, each drawn as a tree.
  trees: DirectoryPerson[];
  // Roots without reports.
  loose: DirectoryPerson[];
  reports: (id: string) => DirectoryPerson[];
}

// The chart: only active members; roots have no active manager, by rank (highest first, stable).
// Members caught in a manager cycle have an active manager and are reached from no root.
export function planChart(people: readonly DirectoryPerson[]): OrgChartPlan {
  const active = people.filter((p) => p.status === 'active');
  const activeIds = new Set(active.map((p) => p.id));
  const byManager = new Map<string, DirectoryPerson[]>();
  for (const p of active) {
    if (!p.manager_user_id) continue;
    const list = byManager.get(p.manager_user_id) ?? [];
    list.push(p);
    byManager.set(p.manager_user_id, list);
  }
  const reports = (id: string) => byManager.get(id) ?? [];
  const roots = active
    .map((p, index) => ({ p, index }))
    .filter(({ p }) => !p.manager_user_id || !activeIds.has(p.manager_user_id))
    .sort((a, b) => b.p.role_rank - a.p.role_rank || a.index - b.index)
    .map(({ p }) => p);
  return {
    trees: roots.filter((r) => reports(r.id).length > 0),
    loose: roots.filter((r) => reports(r.id).length === 0),
    reports,
  };
}

// Whether a chart node at that depth draws its reports (the roots are at depth 0: 13 levels at most).
export function chartShowsChildren(depth: number): boolean {
  return depth < CHART_CHILD_DEPTH;
}

export const UNIT_TREE_MAX_DEPTH = 10;

// The name of a unit's department channel: lower case, unaccented, letters and digits joined by
// single hyphens; "equipo" when nothing is left.
export function channelName(unitName: string): string {
  const slug = unitName
    .toLowerCase()
    .normalize('NFD')
    .replace(/[\u0300-\u036f]/g, '')
    .replace(/[^a-z0-9]+/g, '-')
    .replace(/^-/, '')
    .replace(/-$/, '');
  return slug || 'equipo';
}

// A mail link whose address cannot add headers or a body.
export function mailtoLink(email: string): string {
  return `mailto:${encodeURIComponent(email)}`;
}
