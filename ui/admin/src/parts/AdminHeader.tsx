// The heading block of every administration section (title, muted text, an optional action) and the
// sections' loader.
import { Spinner } from '@ui/foundation/src/kit';

// The heading is the kit's page header, shared with the support and platform screens.
export { PageHeader as AdminHeader, type PageHeaderProps as AdminHeaderProps } from '@ui/foundation/src/kit';

export function AdminLoading() {
  return (
    <div className="flex justify-center py-16">
      <Spinner />
    </div>
  );
}
