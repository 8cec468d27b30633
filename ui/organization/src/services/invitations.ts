// Invitations to the company: creating one (its link is shown once), the pending list, revoking.
import { unwrap, type Backend } from '@ui/foundation/src/backend/service';

export interface CreatedInvitation {
  id: string;
  email: string;
  expires_at: string;
  token: string;
}

export interface PendingInvitation {
  id: string;
  email: string;
  status: string;
  expires_at: string;
  created_at: string;
  role: { name: string } | null;
}

export interface InvitationRequest {
  email: string;
  roleId: string;
  jobTitleId: string | null;
  unitId: string | null;
}

export const INVITE_LINK_PREFIX = 'kavix://invite?token=';

export async function createInvitation(
  client: Backend,
  orgId: string,
  request: InvitationRequest,
): Promise<CreatedInvitation> {
  return (await unwrap(
    client.rpc('create_invitation', {
      p_org: orgId,
      p_email: request.email.trim(),
      p_role: request.roleId,
      p_job_title: request.jobTitleId,
      p_unit: request.unitId,
    }),
  )) as CreatedInvitation;
}

export async function loadPendingInvitations(client: Backend, orgId: string): Promise<PendingInvitation[]> {
  const rows = await unwrap(
    client
      .from('invitations')
      .select('id,email,status,expires_at,created_at,role:roles(name)')
      .eq('org_id', orgId)
      .eq('status', 'pending')
      .order('created_at', { ascending: false }),
  );
  return (rows ?? []) as unknown as PendingInvitation[];
}

export async function revokeInvitation(client: Backend, invitationId: string): Promise<void> {
  await unwrap(client.rpc('revoke_invitation', { p_invitation: invitationId }));
}
