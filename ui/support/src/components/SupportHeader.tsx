// The heading block and the loader of the support screens, on both sides.
import { Spinner } from '@ui/foundation/src/kit';

// The heading is the kit's page header, shared with the administration and platform screens.
export { PageHeader as SupportHeader, type PageHeaderProps as SupportHeaderProps } from '@ui/foundation/src/kit';

export function SupportLoading() {
  return (
    <div className="flex justify-center py-16" data-testid="support-loading">
      <Spinner size={24} />
    </div>
  );
}
