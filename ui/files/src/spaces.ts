// The spaces of the files page, their codes in the query parameter `espacio`, and the user's teams.
import type { OrgUnit, UnitMember } from '@ui/organization/src';
import type { FileSpace, SpaceKind } from './types';

const CODES: Record<Exclude<SpaceKind, 'unit'>, string> = {
  private: 'mios',
  org: 'empresa',
  shared: 'compartidos',
  conversations: 'conversaciones',
  trash: 'papelera',
};
const TITLES: Record<Exclude<SpaceKind, 'unit'>, string> = {
  private: 'Mis archivos',
  org: 'Empresa',
  shared: 'Compartidos conmigo',
  conversations: 'De conversaciones',
  trash: 'Papelera',
};

// Any missing or unknown value is the user's own space.
export function parseSpace(code: string | null): FileSpace {
  if (code?.startsWith('equipo:') && code.length > 7) return { kind: 'unit', unitId: code.slice(7) };
  const kind = (Object.keys(CODES) as (keyof typeof CODES)[]).find((k) => CODES[k] === code);
  return { kind: kind ?? 'private', unitId: null };
}

export function spaceCode(space: FileSpace): string {
  return space.kind === 'unit' ? `equipo:${space.unitId}` : CODES[space.kind];
}

export function spaceTitle(space: FileSpace, teams: readonly OrgUnit[]): string {
  if (space.kind !== 'unit') return TITLES[space.kind];
  return `Equipo · ${teams.find((t) => t.id === space.unitId)?.name ?? ''}`;
}

export function takesUploads(space: FileSpace): space is FileSpace & { kind: 'private' | 'org' | 'unit' } {
  return space.kind === 'private' || space.kind === 'org' || space.kind === 'unit';
}

// Units not archived that the user belongs to or leads; every one for a files manager.
export function userTeams(
  units: readonly OrgUnit[] | null,
  members: readonly UnitMember[],
  userId: string,
  managesFiles: boolean,
): OrgUnit[] {
  return (units ?? []).filter(
    (u) =>
      !u.is_archived &&
      (managesFiles || u.lead_user_id === userId || members.some((m) => m.unit_id === u.id && m.user_id === userId)),
  );
}

// The usage bar's colour from the share used.
export function usageTone(used: number, quota: number): 'danger' | 'warning' | 'primary' {
  const share = quota > 0 ? used / quota : 1;
  return share > 0.9 ? 'danger' : share > 0.7 ? 'warning' : 'primary';
}
