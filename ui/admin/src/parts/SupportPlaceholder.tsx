// The support section until the entry gives the support screens.
import { LifeBuoy } from 'lucide-react';
import { EmptyState } from '@ui/foundation/src/kit';
import { AdminHeader } from './AdminHeader';

export function SupportPlaceholder() {
  return (
    <>
      <AdminHeader title="Soporte" />
      <EmptyState icon={<LifeBuoy size={20} />} title="Soporte" text="Esta sección estará disponible pronto." />
    </>
  );
}
