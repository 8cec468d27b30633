// Company administration: what other subsystems and the entry use.
export { adminRoutes } from './routes';
export { AdminHeader, AdminLoading, type AdminHeaderProps } from './parts/AdminHeader';
export { ADMIN_SECTIONS, visibleSections, type AdminSection } from './sections';
export {
  AUDIT_ACTION_GROUPS,
  AUDIT_ACTION_LABELS,
  AUDIT_PAGE_SIZE,
  auditActionLabel,
  auditDetail,
  type AuditEntry,
} from './audit/audit';
export { useRoleGrants, type RoleGrants } from './roles/useRoleGrants';
export { ROLE_CATEGORY_LABELS, canEditRole, rankBounds } from './roles/rules';
export { describeUserAgent } from './sessions/sessions';
export { COMPANY_TIME_ZONES, type OrgSettings } from './company/company';
