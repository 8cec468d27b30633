// One page of the company's audit log, newest first, with the page's filters.
import { unwrap, type Backend } from '@ui/foundation/src/backend/service';
import { AUDIT_PAGE_SIZE, auditBounds, type AuditEntry, type AuditFilters } from '../audit/audit';

export async function readAuditPage(
  client: Backend,
  orgId: string,
  filters: AuditFilters,
  before?: number,
): Promise<AuditEntry[]> {
  let query = client.from('audit_logs').select('*').eq('org_id', orgId);
  if (filters.group) {
    query = query.or(
      filters.group
        .split(',')
        .map((pattern) => `action.like.${pattern}`)
        .join(','),
    );
  }
  if (filters.actor) query = query.eq('actor_id', filters.actor);
  const { from, to } = auditBounds(filters.from, filters.to);
  if (from) query = query.gte('created_at', from);
  if (to) query = query.lt('created_at', to);
  if (before !== undefined) query = query.lt('id', before);
  const rows = await unwrap(query.order('id', { ascending: false }).limit(AUDIT_PAGE_SIZE));
  return (rows ?? []) as AuditEntry[];
}
