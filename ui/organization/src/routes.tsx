// The teams and organisation pages as the entry mounts them.
import { lazy, Suspense, type ReactNode } from 'react';
import { Spinner } from '@ui/foundation/src/kit';
import type { SectionRoute } from '@ui/frame/src/sections';

// The teams and organisation pages are their own chunk, loaded when one of them opens.
const TeamsPage = lazy(() => import('./teams/TeamsPage'));
const OrganizationPage = lazy(() => import('./org/OrganizationPage'));

function Loading() {
  return (
    <div className="flex h-full items-center justify-center" data-testid="organization-loading">
      <Spinner size={28} />
    </div>
  );
}

const later = (element: ReactNode) => <Suspense fallback={<Loading />}>{element}</Suspense>;

export const organizationRoutes: SectionRoute[] = [
  { path: '/equipos/*', element: later(<TeamsPage />) },
  { path: '/organizacion', element: later(<OrganizationPage />) },
];
