// The files' route in the company frame.
import { lazy, Suspense } from 'react';
import { SectionLoading, type SectionRoute } from '@ui/frame/src/sections';

// The files screen inside a company frame, its own chunk: it loads the first time it opens.
const FilesPage = lazy(() => import('./FilesPage').then((m) => ({ default: m.FilesPage })));

export const filesRoutes: SectionRoute[] = [
  {
    path: '/archivos',
    element: (
      <Suspense fallback={<SectionLoading />}>
        <FilesPage />
      </Suspense>
    ),
  },
];
