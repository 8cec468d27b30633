// The administration area at /admin, its own chunk, loaded when first opened.
import { lazy, Suspense, type ComponentType } from 'react';
import type { SectionRoute } from '@ui/frame/src/sections';
import { AdminLoading } from './parts/AdminHeader';

const AdminPage = lazy(() => import('./AdminPage'));

export function adminRoutes(options: { support?: ComponentType } = {}): SectionRoute[] {
  return [
    {
      path: '/admin/*',
      element: (
        <Suspense fallback={<AdminLoading />}>
          <AdminPage support={options.support} />
        </Suspense>
      ),
    },
  ];
}
