// The user's invitations to companies.
import { unwrap, type Backend } from '@ui/foundation/src/backend/service';

export interface PendingInvitation {
  id: string;
  org_name: string;
  role_name: string;
  invited_by_name: string | null;
}

export async function listPendingInvitations(client: Backend): Promise<PendingInvitation[]> {
  return ((await unwrap(client.rpc('my_pending_invitations'))) ?? []) as PendingInvitation[];
}

// Joins the company of an invitation shown in the list; gives that company's id.
export async function acceptInvitation(client: Backend, invitationId: string): Promise<string> {
  return unwrap(client.rpc('accept_invitation', { p_invitation: invitationId })) as Promise<string>;
}

// Joins the company of an invitation known by the token of its link (the frame's, which opens such
// links too); gives that company's id.
export { acceptInvitationLink as acceptInvitationToken } from '@ui/frame/src/services/links';
