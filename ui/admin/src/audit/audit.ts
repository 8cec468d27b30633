// The audit entry, the labels of the company's actions, the action groups of the filter and the
// date limits of a page's query.

export interface AuditEntry {
  id: number;
  org_id?: string | null;
  actor_id: string | null;
  action: string;
  target_type?: string | null;
  target_id?: string | null;
  metadata?: Record<string, unknown> | null;
  scope?: string | null;
  created_at: string;
}

export const AUDIT_PAGE_SIZE = 50;

export const AUDIT_ACTION_LABELS: Readonly<Record<string, string>> = {
  'organization.created': 'creó la empresa',
  'organization.updated': 'editó los datos de la empresa',
  'settings.updated': 'cambió la configuración',
  'member.updated': 'modificó a un miembro',
  'member.removed': 'retiró a un miembro',
  'role.saved': 'guardó un rol',
  'role.deleted': 'eliminó un rol',
  'invitation.created': 'envió una invitación',
  'invitation.revoked': 'revocó una invitación',
  'invitation.accepted': 'aceptó una invitación',
  'sessions.revoked': 'cerró todas las sesiones de un usuario',
  'session.revoked': 'cerró una sesión',
  'conversation.created': 'creó una conversación',
  'conversation.members_added': 'agregó miembros a una conversación',
  'meeting.created': 'creó una reunión',
  'meeting.cancelled': 'canceló una reunión',
  'meeting.ended': 'finalizó una reunión',
  'file.uploaded': 'subió un archivo',
  'file.moved': 'movió un archivo',
  'file.shared': 'compartió un archivo',
  'file.trashed': 'envió un archivo a la papelera',
  'file.purged': 'eliminó definitivamente un archivo',
  'folder.trashed': 'envió una carpeta a la papelera',
  'support.opened': 'abrió una solicitud de soporte',
  'support.status': 'cambió el estado de una solicitud de soporte',
};

// The value is a comma-separated list of LIKE patterns on `action`; the empty value is no filter.
export const AUDIT_ACTION_GROUPS: readonly { value: string; label: string }[] = [
  { value: '', label: 'Todas las acciones' },
  { value: 'organization.%,settings.%', label: 'Empresa y configuración' },
  { value: 'member.%,invitation.%', label: 'Personas e invitaciones' },
  { value: 'role.%', label: 'Roles y permisos' },
  { value: 'session.%,sessions.%', label: 'Sesiones' },
  { value: 'file.%,folder.%', label: 'Archivos' },
  { value: 'conversation.%', label: 'Mensajería' },
  { value: 'meeting.%', label: 'Reuniones' },
  { value: 'support.%', label: 'Soporte' },
];

export function auditActionLabel(action: string): string {
  return AUDIT_ACTION_LABELS[action] ?? action;
}

export function auditDetail(entry: Pick<AuditEntry, 'metadata'>): string {
  const m = entry.metadata ?? {};
  if (typeof m.email === 'string') return m.email;
  if (typeof m.name === 'string') return m.name;
  if (typeof m.subject === 'string') return m.subject;
  if (Array.isArray(m.fields)) return `Campos: ${m.fields.join(', ')}`;
  if (typeof m.status === 'string') return `Estado: ${m.status}`;
  if (typeof m.count === 'number') return `${m.count} sesión(es)`;
  return '';
}

export interface AuditFilters {
  group: string;
  actor: string;
  // Calendar dates, YYYY-MM-DD, or empty.
  from: string;
  to: string;
}

function localMidnight(date: string, dayOffset = 0): Date | null {
  const match = /^(\d{4})-(\d{2})-(\d{2})$/.exec(date);
  if (!match) return null;
  return new Date(Number(match[1]), Number(match[2]) - 1, Number(match[3]) + dayOffset);
}

// The instants of a date range: from the local start of "from" to the local start of the day after
// "to" (the next local midnight, so a day of 23 or 25 hours is taken whole).
export function auditBounds(from: string, to: string): { from: string | null; to: string | null } {
  return {
    from: localMidnight(from)?.toISOString() ?? null,
    to: localMidnight(to, 1)?.toISOString() ?? null,
  };
}
