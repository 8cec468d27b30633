// The rank rules of roles as the administration shows them; the server applies the same rules.
import type { Role } from '@ui/frame/src/session/types';

export const OWNER_LEVEL = 100;

export function isOwnerLevel(rank: number): boolean {
  return rank >= OWNER_LEVEL;
}

// Whether a member of `myRank` may edit (or delete) `role`; the action also needs roles.manage.
export function canEditRole(role: Pick<Role, 'key' | 'rank'>, myRank: number): boolean {
  return role.key !== 'owner' && (isOwnerLevel(myRank) || role.rank < myRank);
}

// The ranks offered in the editor, and where a new role starts.
export function rankBounds(myRank: number): { min: number; max: number; initial: number } {
  const max = isOwnerLevel(myRank) ? OWNER_LEVEL - 1 : myRank - 1;
  return { min: 1, max, initial: Math.min(40, max) };
}

export const ROLE_CATEGORY_LABELS: Readonly<Record<string, string>> = {
  organizacion: 'Organización',
  personas: 'Personas',
  permisos: 'Permisos',
  mensajeria: 'Mensajería',
  reuniones: 'Reuniones',
  calendario: 'Calendario',
  archivos: 'Archivos',
  seguridad: 'Seguridad',
};

export function categoryLabel(category: string): string {
  return ROLE_CATEGORY_LABELS[category] ?? category;
}

// Rows grouped by category in the order in which the categories first arrive.
export function groupByCategory<T extends { category: string }>(rows: readonly T[]): { category: string; rows: T[] }[] {
  const groups = new Map<string, T[]>();
  for (const row of rows) {
    const list = groups.get(row.category);
    if (list) list.push(row);
    else groups.set(row.category, [row]);
  }
  return [...groups].map(([category, list]) => ({ category, rows: list }));
}
