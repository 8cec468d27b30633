// Managing a member of the company: the changes of the person dialog, each refused by the server
// when the caller may not make it.
import { unwrap, type Backend } from '@ui/foundation/src/backend/service';

export interface MemberChanges {
  // Null keeps the current role.
  role: string | null;
  jobTitle: string | null;
  unit: string | null;
  manager: string | null;
}

// Role, job title, main unit and manager; a choice of none clears that field.
export async function updateMember(client: Backend, membershipId: string, changes: MemberChanges): Promise<void> {
  await unwrap(
    client.rpc('update_member', {
      p_membership: membershipId,
      p_role: changes.role,
      p_job_title: changes.jobTitle,
      p_unit: changes.unit,
      p_manager: changes.manager,
      p_clear_job_title: changes.jobTitle === null,
      p_clear_unit: changes.unit === null,
      p_clear_manager: changes.manager === null,
    }),
  );
}

export async function setMemberStatus(
  client: Backend,
  membershipId: string,
  status: 'active' | 'suspended',
): Promise<void> {
  await unwrap(client.rpc('update_member', { p_membership: membershipId, p_status: status }));
}

// Ends the person's login sessions after a suspension.
export async function revokeMemberSessions(client: Backend, orgId: string, userId: string): Promise<void> {
  await unwrap(client.rpc('revoke_member_sessions', { p_org: orgId, p_user: userId }));
}

export async function removeMember(client: Backend, membershipId: string): Promise<void> {
  await unwrap(client.rpc('remove_member', { p_membership: membershipId }));
}

// The direct conversation with the person, existing or new.
export async function openDirectChat(client: Backend, orgId: string, userId: string): Promise<string> {
  return (await unwrap(client.rpc('get_or_create_dm', { p_org: orgId, p_other: userId }))) as string;
}

// An instant meeting with the person invited; the invitation's failure does not stop the call.
export async function startCallWith(
  client: Backend,
  orgId: string,
  person: { id: string; full_name: string },
  video: boolean,
): Promise<string> {
  const title = `${video ? 'Videollamada' : 'Llamada'} con ${person.full_name}`;
  const meetingId = (await unwrap(
    client.rpc('create_meeting', { p_org: orgId, p_title: title, p_kind: 'instant' }),
  )) as string;
  try {
    await unwrap(client.rpc('invite_to_meeting', { p_meeting: meetingId, p_users: [person.id] }));
  } catch {
    // The room opens anyway; the person can still be called from inside it.
  }
  return meetingId;
}
