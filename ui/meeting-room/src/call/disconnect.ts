// What the call view does when the media server ends the connection, by its reason.
import { DisconnectReason, MediaDeviceFailure } from 'livekit-client';
import type { Tone } from '@ui/foundation/src/kit';

export type DisconnectOutcome =
  { kind: 'none' } | { kind: 'leave'; toast: string; tone: Tone; toDetail: boolean } | { kind: 'lost' };

export function disconnectOutcome(reason: DisconnectReason | undefined, leaving: boolean): DisconnectOutcome {
  if (leaving || reason === DisconnectReason.CLIENT_INITIATED) return { kind: 'none' };
  switch (reason) {
    case DisconnectReason.ROOM_DELETED:
      return { kind: 'leave', toast: 'El anfitrión finalizó la reunión', tone: 'success', toDetail: true };
    case DisconnectReason.PARTICIPANT_REMOVED:
      return { kind: 'leave', toast: 'El anfitrión te quitó de la llamada', tone: 'danger', toDetail: false };
    case DisconnectReason.DUPLICATE_IDENTITY:
      return { kind: 'leave', toast: 'Entraste a esta reunión desde otro dispositivo', tone: 'info', toDetail: false };
    default:
      return { kind: 'lost' };
  }
}

// A device error of the room under the name describeMediaError reads, classified as the media client
// does, and the kind it concerns.
export function namedDeviceError(error: Error): { error: { name: string }; kind: 'camera' | 'microphone' } {
  const failure = MediaDeviceFailure.getFailure(error);
  const name =
    failure === MediaDeviceFailure.PermissionDenied
      ? 'NotAllowedError'
      : failure === MediaDeviceFailure.NotFound
        ? 'NotFoundError'
        : failure === MediaDeviceFailure.DeviceInUse
          ? 'NotReadableError'
          : error.name;
  return { error: { name }, kind: /video|camera/i.test(error.message) ? 'camera' : 'microphone' };
}
