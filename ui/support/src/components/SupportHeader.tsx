// The heading block and the loader of the support screens, on both sides.
import type { ReactNode } from 'react';
import { Spinner } from '@ui/foundation/src/kit';

export interface SupportHeaderProps {
  title: ReactNode;
  text?: ReactNode;
  action?: ReactNode;
}

export function SupportHeader({ title, text, action }: SupportHeaderProps) {
  return (
    <div className="mb-6 flex items-start gap-4">
      <div className="min-w-0 flex-1">
        <h1 className="m-0 text-2xl font-semibold text-text">{title}</h1>
        {text && <p className="m-0 mt-1 text-sm text-muted">{text}</p>}
      </div>
      {action && <div className="flex shrink-0 items-center gap-2">{action}</div>}
    </div>
  );
}

export function SupportLoading() {
  return (
    <div className="flex justify-center py-16" data-testid="support-loading">
      <Spinner size={24} />
    </div>
  );
}
