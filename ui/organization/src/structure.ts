// What every writer of the structure raises after the backend accepted a change, and the roles a
// member of a given rank may give.
import type { Role } from './types';

export const STRUCTURE_EVENT = 'kavix:structure';
export const OWNER_RANK = 100;

export function notifyStructureChanged(): void {
  window.dispatchEvent(new Event(STRUCTURE_EVENT));
}

export function assignableRoles(roles: readonly Role[], rank: number): Role[] {
  return rank >= OWNER_RANK ? [...roles] : roles.filter((r) => r.rank < rank);
}
