// What a section shows while its screens' chunk loads the first time it opens.
import { Spinner } from '@ui/foundation/src/kit';

export function SectionLoading() {
  return (
    <div className="flex h-full items-center justify-center" data-testid="section-loading">
      <Spinner size={28} />
    </div>
  );
}
