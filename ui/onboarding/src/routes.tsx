import type { SectionRoute } from '@ui/frame/src/sections';
import { NewCompanyPage } from './NewCompanyPage';
import { ProfilePage } from './ProfilePage';

// The onboarding screens inside a company frame.
export const onboardingRoutes: SectionRoute[] = [
  { path: '/perfil', element: <ProfilePage /> },
  { path: '/empresas/nueva', element: <NewCompanyPage /> },
];
