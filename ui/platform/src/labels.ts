// The words the console shows for the backend's keys, and the lines built from them.
import type { AccessRequestStatus, PlatformAuditEntry } from './types';

export const USAGE_ALERT_LABELS: Readonly<Record<string, string>> = {
  video: 'Minutos de video',
  storage: 'Almacenamiento',
  egress: 'Descargas del mes',
};

export const ACCESS_REQUEST_STATUS_LABELS: ReadonlyArray<readonly [AccessRequestStatus, string]> = [
  ['new', 'Nueva'],
  ['contacted', 'Contactada'],
  ['converted', 'Convertida'],
  ['discarded', 'Descartada'],
];

export const PLATFORM_AUDIT_LABELS: Readonly<Record<string, string>> = {
  'platform.org_suspended': 'suspendió una empresa',
  'platform.org_reactivated': 'reactivó una empresa',
  'platform.org_plan': 'cambió el plan de una empresa',
  'platform.plan_updated': 'editó un plan',
  'platform.admin_added': 'nombró a un superadministrador',
  'platform.admin_removed': 'quitó a un superadministrador',
  'platform.user_sessions_revoked': 'cerró las sesiones de un usuario',
  'platform.settings': 'cambió límites de consumo',
  'platform.request_status': 'cambió una solicitud de acceso',
};

// What follows the actor's name in an audit line.
export function auditDetail(entry: PlatformAuditEntry): string {
  let line = ' ' + (PLATFORM_AUDIT_LABELS[entry.action] ?? entry.action);
  if (entry.org?.trade_name) line += ` · ${entry.org.trade_name}`;
  const reason = entry.metadata?.reason;
  if (typeof reason === 'string') line += ` · «${reason}»`;
  const email = entry.metadata?.email;
  if (typeof email === 'string') line += ` · ${email}`;
  return line;
}

// The colour of a percentage of a budget.
export function usageTone(pct: number): 'danger' | 'warning' | 'primary' {
  if (pct >= 95) return 'danger';
  if (pct >= 80) return 'warning';
  return 'primary';
}

// Used against total as a percentage, at most 100; 0 without a total.
export function usagePercent(used: number, total: number | null | undefined): number {
  if (!total) return 0;
  return Math.min(100, (used / total) * 100);
}

// The e-mail shape every address field of the console asks for.
export const EMAIL_SHAPE = /^[^@\s]+@[^@\s]+\.[^@\s]+$/;
