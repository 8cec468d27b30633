// What the company frame mounts at start from organisation: the host of the person dialog, whose
// screens load with their own chunk the first time the frame mounts it.
import { lazy, Suspense } from 'react';

const Host = lazy(() => import('./person/PersonDialogHost').then((m) => ({ default: m.PersonDialogHost })));

export function PersonDialogHost() {
  return (
    <Suspense fallback={null}>
      <Host />
    </Suspense>
  );
}
