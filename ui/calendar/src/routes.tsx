// The calendar's route in the company frame.
import { lazy, Suspense } from 'react';
import { SectionLoading, type SectionRoute } from '@ui/frame/src/sections';

// The calendar screen inside a company frame, its own chunk: it loads the first time it opens.
const CalendarPage = lazy(() => import('./CalendarPage').then((m) => ({ default: m.CalendarPage })));

export const calendarRoutes: SectionRoute[] = [
  {
    path: '/calendario',
    element: (
      <Suspense fallback={<SectionLoading />}>
        <CalendarPage />
      </Suspense>
    ),
  },
];
