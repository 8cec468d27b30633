// The home subsystem as the entry mounts it: the dashboard's route and the header's search slot.
import { lazy, Suspense, useState } from 'react';
import { SectionLoading, type SectionRoute } from '@ui/frame/src/sections';

// The home screen and the search palette, each its own chunk: the dashboard loads as the company
// frame opens, the palette the first time it is asked for.
const HomePage = lazy(() => import('./dashboard/HomePage').then((m) => ({ default: m.HomePage })));
const Palette = lazy(() => import('./search/SearchPalette').then((m) => ({ default: m.SearchPalette })));

export const homeRoutes: SectionRoute[] = [
  {
    path: '/',
    element: (
      <Suspense fallback={<SectionLoading />}>
        <HomePage />
      </Suspense>
    ),
  },
];

// The header's search: nothing is loaded until it first opens; then it stays mounted.
export function SearchPaletteSlot({ open, onClose }: { open: boolean; onClose: () => void }) {
  const [wanted, setWanted] = useState(open);
  if (open && !wanted) setWanted(true);
  if (!wanted) return null;
  return (
    <Suspense fallback={null}>
      <Palette open={open} onClose={onClose} />
    </Suspense>
  );
}
