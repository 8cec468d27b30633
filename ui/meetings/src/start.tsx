// What other sections mount of meetings through the frame's slots: the guest panel, loaded with its
// own chunk when an event's details first show it.
import { lazy, Suspense, type ComponentProps } from 'react';

const Panel = lazy(() => import('./components/GuestPanel').then((m) => ({ default: m.GuestPanel })));

export function GuestPanel(props: ComponentProps<typeof Panel>) {
  return (
    <Suspense fallback={null}>
      <Panel {...props} />
    </Suspense>
  );
}
