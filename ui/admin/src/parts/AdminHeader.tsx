// The heading block of every administration section (title, muted text, an optional action) and the
// sections' loader.
import type { ReactNode } from 'react';
import { Spinner } from '@ui/foundation/src/kit';

export interface AdminHeaderProps {
  title: string;
  text?: ReactNode;
  action?: ReactNode;
}

export function AdminHeader({ title, text, action }: AdminHeaderProps) {
  return (
    <div className="mb-6 flex items-start gap-4">
      <div className="min-w-0 flex-1">
        <h1 className="m-0 text-2xl font-semibold text-text">{title}</h1>
        {text && <p className="m-0 mt-1 text-sm text-muted">{text}</p>}
      </div>
      {action && <div className="flex shrink-0 items-start gap-2">{action}</div>}
    </div>
  );
}

export function AdminLoading() {
  return (
    <div className="flex justify-center py-16">
      <Spinner />
    </div>
  );
}
