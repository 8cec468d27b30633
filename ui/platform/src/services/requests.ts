// Access requests and the platform's audit log.
import { unwrap, type Backend } from '@ui/foundation/src/backend/service';
import type { AccessRequest, AccessRequestStatus, PlatformAuditEntry } from '../types';

export async function listAccessRequests(
  client: Backend,
  status: AccessRequestStatus | null,
): Promise<AccessRequest[]> {
  let q = client.from('access_requests').select('*').order('created_at', { ascending: false }).limit(300);
  if (status) q = q.eq('status', status);
  return ((await unwrap(q)) ?? []) as AccessRequest[];
}

export async function setAccessRequestStatus(client: Backend, id: string, status: AccessRequestStatus): Promise<void> {
  await unwrap(client.rpc('platform_set_access_request', { p_id: id, p_status: status }));
}

export async function listPlatformAudit(client: Backend): Promise<PlatformAuditEntry[]> {
  return ((await unwrap(
    client
      .from('audit_logs')
      .select(
        'id,actor_id,action,target_type,metadata,created_at,actor:profiles!audit_logs_actor_pfk(full_name),org:organizations(trade_name)',
      )
      .eq('scope', 'platform')
      .order('id', { ascending: false })
      .limit(200),
  )) ?? []) as unknown as PlatformAuditEntry[];
}
