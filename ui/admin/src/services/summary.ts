// The summary's reads: counts without rows, the storage use and the latest audit entries.
import { unwrap, type Backend } from '@ui/foundation/src/backend/service';
import type { AuditEntry } from '../audit/audit';

export interface StorageUsage {
  used: number;
  quota: number;
}

export async function countPendingInvitations(client: Backend, orgId: string, now: Date): Promise<number> {
  const { count, error } = await client
    .from('invitations')
    .select('id', { count: 'exact', head: true })
    .eq('org_id', orgId)
    .eq('status', 'pending')
    .gt('expires_at', now.toISOString());
  if (error) throw error;
  return count ?? 0;
}

export async function countOpenTickets(client: Backend, orgId: string): Promise<number> {
  const { count, error } = await client
    .from('support_tickets')
    .select('id', { count: 'exact', head: true })
    .eq('org_id', orgId)
    .in('status', ['open', 'in_progress']);
  if (error) throw error;
  return count ?? 0;
}

export async function readStorageUsage(client: Backend, orgId: string): Promise<StorageUsage> {
  return (await unwrap(client.rpc('storage_usage', { p_org: orgId }))) as StorageUsage;
}

export async function readRecentAudit(client: Backend, orgId: string): Promise<AuditEntry[]> {
  const rows = await unwrap(
    client
      .from('audit_logs')
      .select('id, action, actor_id, created_at')
      .eq('org_id', orgId)
      .order('id', { ascending: false })
      .limit(8),
  );
  return (rows ?? []) as AuditEntry[];
}
