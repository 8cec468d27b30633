// The meeting room's route in the company frame.
import { lazy, Suspense } from 'react';
import { Spinner } from '@ui/foundation/src/kit';
import type { SectionRoute } from '@ui/frame/src/sections';

// The room is its own chunk: the media client and its components load only when a call opens.
const MeetingRoom = lazy(() => import('./MeetingRoom'));

function RoomLoading() {
  return (
    <div className="flex h-full items-center justify-center bg-chrome text-chrome-text" data-testid="room-loading">
      <Spinner size={28} />
    </div>
  );
}

export const meetingRoomRoutes: SectionRoute[] = [
  {
    path: '/reuniones/:id/sala',
    element: (
      <Suspense fallback={<RoomLoading />}>
        <MeetingRoom />
      </Suspense>
    ),
  },
];
