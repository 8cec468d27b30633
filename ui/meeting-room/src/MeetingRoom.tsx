import { useParams } from 'react-router-dom';

// The meeting room: lobby, connection and the call.
export function MeetingRoom() {
  const { id } = useParams();
  return <div data-testid="meeting-room" data-meeting={id} className="h-full bg-chrome" />;
}

export default MeetingRoom;
