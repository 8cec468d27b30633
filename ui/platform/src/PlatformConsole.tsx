// The console as the frame mounts it: its screens load as their own chunk when first opened.
import { lazy, Suspense } from 'react';
import { PlatformLoading } from './widgets';

const PlatformAdminPage = lazy(() => import('./PlatformAdminPage'));

export function PlatformConsole({ standalone = false }: { standalone?: boolean }) {
  return (
    <Suspense fallback={<PlatformLoading />}>
      <PlatformAdminPage standalone={standalone} />
    </Suspense>
  );
}
