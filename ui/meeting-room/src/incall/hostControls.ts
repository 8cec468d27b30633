// The host's actions on someone in the call, through the token function and the backend. Each
// takes the client first and throws the backend's refusal (shown through friendlyError).
import type { Backend } from '@ui/foundation/src/backend/service';
import { endMeeting, muteParticipant, recordGuestDecision, removeParticipant } from '@ui/meetings/src';

const GUEST_PREFIX = 'guest-';

// The guest's id behind a media identity `guest-<id>`, or null for a member.
export function guestIdOf(identity: string): string | null {
  return identity.startsWith(GUEST_PREFIX) ? identity.slice(GUEST_PREFIX.length) : null;
}

// A guest's admission is withdrawn first, so that the guest cannot simply come back; a refusal
// there stops the removal.
export async function removeFromCall(client: Backend, meetingId: string, identity: string): Promise<void> {
  const guestId = guestIdOf(identity);
  if (guestId !== null) {
    await recordGuestDecision(client, guestId, 'remove');
  }
  await removeParticipant(client, meetingId, identity);
}

export function muteInCall(client: Backend, meetingId: string, identity: string, trackSid: string): Promise<void> {
  return muteParticipant(client, meetingId, identity, trackSid);
}

export function endForAll(client: Backend, meetingId: string): Promise<void> {
  return endMeeting(client, meetingId);
}
