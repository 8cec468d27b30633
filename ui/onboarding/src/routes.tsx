// The onboarding screens as the entry mounts them: the profile and the company registration.
import { lazy, Suspense } from 'react';
import { SectionLoading, type SectionRoute } from '@ui/frame/src/sections';

// The onboarding screens inside a company frame; neither is on the first screen, so each is its own
// chunk, loaded when it opens.
const ProfilePage = lazy(() => import('./ProfilePage').then((m) => ({ default: m.ProfilePage })));
const NewCompanyPage = lazy(() => import('./NewCompanyPage').then((m) => ({ default: m.NewCompanyPage })));

export const onboardingRoutes: SectionRoute[] = [
  {
    path: '/perfil',
    element: (
      <Suspense fallback={<SectionLoading />}>
        <ProfilePage />
      </Suspense>
    ),
  },
  {
    path: '/empresas/nueva',
    element: (
      <Suspense fallback={<SectionLoading />}>
        <NewCompanyPage />
      </Suspense>
    ),
  },
];

const NoCompanyPage = lazy(() => import('./NoCompanyPage').then((m) => ({ default: m.NoCompanyPage })));

// What a signed-in user without a company sees, loaded only for such a user.
export function NoCompanyScreen() {
  return (
    <Suspense fallback={<SectionLoading />}>
      <NoCompanyPage />
    </Suspense>
  );
}
