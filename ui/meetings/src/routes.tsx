// The meetings' route in the company frame.
import { lazy, Suspense } from 'react';
import { SectionLoading, type SectionRoute } from '@ui/frame/src/sections';

// The meetings pages inside a company frame, their own chunk: it loads the first time they open.
const MeetingsPage = lazy(() => import('./MeetingsPage').then((m) => ({ default: m.MeetingsPage })));

export const meetingsRoutes: SectionRoute[] = [
  {
    path: '/reuniones/*',
    element: (
      <Suspense fallback={<SectionLoading />}>
        <MeetingsPage />
      </Suspense>
    ),
  },
];
