// A call from a conversation: an instant meeting with its title, to which the other members are
// invited. Gives the meeting's id; a refusal of either step is thrown.
import type { Backend } from '@ui/foundation/src/backend/service';
import { unwrap } from '@ui/foundation/src/backend/service';
import { createInstantMeeting } from '@ui/meetings/src';

export async function startConversationCall(
  client: Backend,
  orgId: string,
  title: string,
  invitees: readonly string[],
): Promise<string> {
  const meetingId = await createInstantMeeting(client, orgId, title);
  if (invitees.length > 0) await unwrap(client.rpc('invite_to_meeting', { p_meeting: meetingId, p_users: invitees }));
  return meetingId;
}
