// The login sessions of the company's members, and ending one or all of a member's.
import { unwrap, type Backend } from '@ui/foundation/src/backend/service';
import type { SessionInfo } from '../sessions/sessions';

export async function listOrgSessions(client: Backend, orgId: string): Promise<SessionInfo[]> {
  return ((await unwrap(client.rpc('org_sessions', { p_org: orgId }))) ?? []) as SessionInfo[];
}

export async function revokeSession(client: Backend, orgId: string, sessionId: string): Promise<void> {
  await unwrap(client.rpc('revoke_session', { p_org: orgId, p_session: sessionId }));
}

// The number of sessions ended.
export async function revokeMemberSessions(client: Backend, orgId: string, userId: string): Promise<number> {
  return Number(await unwrap(client.rpc('revoke_member_sessions', { p_org: orgId, p_user: userId })));
}
