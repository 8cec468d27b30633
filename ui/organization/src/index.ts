export type { JobTitle, OrgUnit, Role, Structure, UnitKind, UnitMember } from './types';
export { assignableRoles, notifyStructureChanged, OWNER_RANK, STRUCTURE_EVENT } from './structure';
export {
  STRUCTURE_DEBOUNCE_MS,
  useOrgStructure,
  useRoles,
  useRolesOf,
  useStructureOf,
  type OrgStructure,
} from './useOrgStructure';
export { loadRoles, loadStructure, subscribeStructure } from './services/structure';
