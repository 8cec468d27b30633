// What other subsystems use of the organisation: its structure data, the rank rules, the person
// dialog and the invitation dialog.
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
export {
  mayManage,
  editableRoles,
  invitableRoles,
  defaultInviteRole,
  managerChain,
  unitPath,
  personUnits,
  reportsOf,
  planChart,
  channelName,
  mailtoLink,
} from './rules';
export { openPerson, PERSON_EVENT } from './person/openPerson';
export { PersonDialog, type PersonDialogProps } from './person/PersonDialog';
export { PersonCard, type PersonCardProps } from './person/PersonCard';
export { PersonDialogHost } from './person/PersonDialogHost';
export { InviteDialog, type InviteDialogProps } from './invite/InviteDialog';
export {
  createInvitation,
  loadPendingInvitations,
  revokeInvitation,
  INVITE_LINK_PREFIX,
  type CreatedInvitation,
  type PendingInvitation,
} from './services/invitations';
export { removeMember, setMemberStatus, updateMember, revokeMemberSessions } from './services/members';
export { organizationRoutes } from './routes';
