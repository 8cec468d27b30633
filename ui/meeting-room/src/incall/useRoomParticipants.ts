// The room's participants, kept current as they come, go and change.
import { RoomEvent, type Participant, type Room } from 'livekit-client';
import { useEvents } from '../stage/useEvents';

// Everything a participant row shows can change: joins and leaves, speech, connection quality,
// mutes and tracks, names and metadata.
const ROOM_EVENTS = [
  RoomEvent.ParticipantConnected,
  RoomEvent.ParticipantDisconnected,
  RoomEvent.ActiveSpeakersChanged,
  RoomEvent.ConnectionQualityChanged,
  RoomEvent.TrackMuted,
  RoomEvent.TrackUnmuted,
  RoomEvent.TrackPublished,
  RoomEvent.TrackUnpublished,
  RoomEvent.LocalTrackPublished,
  RoomEvent.LocalTrackUnpublished,
  RoomEvent.ParticipantNameChanged,
  RoomEvent.ParticipantMetadataChanged,
];

// The local participant first, then the others in the media client's order; follows the room live.
export function useRoomParticipants(room: Room): Participant[] {
  useEvents(room, ROOM_EVENTS);
  return [room.localParticipant, ...room.remoteParticipants.values()];
}
