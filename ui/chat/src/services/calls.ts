// A call from a conversation: an instant meeting with its title, to which the other members are
// invited. Gives the meeting's id; a refusal of either step is thrown.
import type { Backend } from '@ui/foundation/src/backend/service';
import { createInstantMeeting, inviteToMeeting } from '@ui/meetings/src';

export async function startConversationCall(
  client: Backend,
  orgId: string,
  title: string,
  invitees: readonly string[],
): Promise<string> {
  const meetingId = await createInstantMeeting(client, orgId, title);
  if (invitees.length > 0) await inviteToMeeting(client, meetingId, [...invitees]);
  return meetingId;
}
