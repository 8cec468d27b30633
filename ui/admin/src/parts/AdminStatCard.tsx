// A figure of the summary as a card-shaped button; without `onClick` it is not an action.
import type { ReactNode } from 'react';
import { cx } from '@ui/foundation/src/kit';

export interface AdminStatCardProps {
  label: string;
  value: ReactNode;
  sub?: ReactNode;
  onClick?: () => void;
}

export function AdminStatCard({ label, value, sub, onClick }: AdminStatCardProps) {
  return (
    <button
      type="button"
      onClick={onClick}
      disabled={!onClick}
      tabIndex={onClick ? undefined : -1}
      className={cx(
        'rounded-card border border-border bg-surface p-4 text-left shadow-card disabled:cursor-default',
        onClick && 'hover:bg-surface-2',
      )}
    >
      <span className="block text-[13px] text-muted">{label}</span>
      <span className="mt-1 block text-2xl font-semibold text-text">{value}</span>
      {sub && <span className="mt-0.5 block text-xs text-muted">{sub}</span>}
    </button>
  );
}
