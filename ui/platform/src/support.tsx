// The staff desk of the support requests, in the console's `soporte` section.
import { Route, Routes } from 'react-router-dom';
import { EmptyState } from '@ui/foundation/src/kit';
import { LifeBuoy } from 'lucide-react';

export function SupportSection() {
  return (
    <Routes>
      <Route path="*" element={<EmptyState icon={<LifeBuoy size={20} />} title="Soporte" />} />
    </Routes>
  );
}
