// The participant speaking now, held briefly so that the stage does not flicker.
import { useEffect, useState } from 'react';
import { RoomEvent, type Participant } from 'livekit-client';
import { useRoomContext } from '@livekit/components-react';
import { SpeakerHold } from './speakerHold';

// The identity of the remote participant the speaker view shows, held for at least 1,500 ms.
export function useActiveSpeaker(): string | null {
  const room = useRoomContext();
  const [current, setCurrent] = useState<string | null>(null);
  useEffect(() => {
    const hold = new SpeakerHold(setCurrent);
    const onSpeakers = (speakers: Participant[]) => hold.update(speakers);
    hold.update(room.activeSpeakers);
    room.on(RoomEvent.ActiveSpeakersChanged, onSpeakers);
    return () => {
      room.off(RoomEvent.ActiveSpeakersChanged, onSpeakers);
      hold.cancel();
    };
  }, [room]);
  return current;
}
