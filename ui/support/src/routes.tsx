// The support screens, each side its own chunk loaded on demand: the company's section of the
// administration area, and the staff desk the platform console mounts.
import { lazy, Suspense } from 'react';
import type { SectionRoute } from '@ui/frame/src/sections';
import { SupportLoading } from './components/SupportHeader';

const CompanySupport = lazy(() => import('./company/SupportPage'));
const StaffDesk = lazy(() => import('./staff/StaffSupportDesk'));

// The company's requests (`/admin/soporte`) and one request (`/admin/soporte/:id`).
export function SupportPage() {
  return (
    <Suspense fallback={<SupportLoading />}>
      <CompanySupport />
    </Suspense>
  );
}

// The staff desk: the inbox at its mount point and one request at `:id` under it, with links to
// `/superadmin/soporte/...`. Mount it at `soporte/*` of the platform console.
export function StaffSupportDesk() {
  return (
    <Suspense fallback={<SupportLoading />}>
      <StaffDesk />
    </Suspense>
  );
}

// Until the administration area mounts the section under its own frame, the company frame shows it
// at its path.
export const supportRoutes: SectionRoute[] = [
  {
    path: '/admin/soporte/*',
    element: (
      <div className="mx-auto w-full max-w-[880px] p-6">
        <SupportPage />
      </div>
    ),
  },
];
