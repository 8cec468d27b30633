// The console's shared pieces: the section header and loader, the stat card and the usage bar.
import type { ReactNode } from 'react';
import { useNavigate } from 'react-router-dom';
import { Spinner, cx } from '@ui/foundation/src/kit';
import { usagePercent, usageTone } from './labels';

// The section header is the kit's page header, shared with the administration and support screens.
export { PageHeader as PlatformHeader } from '@ui/foundation/src/kit';

export function PlatformLoading() {
  return (
    <div className="flex justify-center py-16" data-testid="platform-loading">
      <Spinner size={26} />
    </div>
  );
}

export function PlatformStatCard({
  label,
  value,
  sub,
  to,
}: {
  label: string;
  value: ReactNode;
  sub?: ReactNode;
  to?: string;
}) {
  const navigate = useNavigate();
  return (
    <button
      type="button"
      disabled={!to}
      onClick={() => to && navigate(to)}
      className="rounded-card border border-border bg-surface p-4 text-left shadow-card enabled:hover:border-primary disabled:cursor-default"
    >
      <span className="block text-xs text-muted">{label}</span>
      <span className="mt-1 block text-3xl font-semibold text-text">{value}</span>
      {sub && <span className="mt-1 block text-xs text-muted">{sub}</span>}
    </button>
  );
}

const BAR_COLOURS = { danger: 'bg-danger', warning: 'bg-warning', primary: 'bg-primary' } as const;

export function UsageBar({
  label,
  used,
  total,
  format,
}: {
  label: string;
  used: number;
  total: number;
  format: (n: number) => string;
}) {
  const pct = usagePercent(used, total);
  const tone = usageTone(pct);
  return (
    <div className="rounded-card border border-border bg-surface p-4 shadow-card" data-tone={tone}>
      <div className="flex items-baseline justify-between gap-3 text-sm">
        <span className="font-medium text-text">{label}</span>
        <span className="text-muted">{Math.round(pct)} %</span>
      </div>
      <div className="mt-2 h-1.5 overflow-hidden rounded-full bg-surface-2">
        <div
          role="presentation"
          className={cx('h-full rounded-full', BAR_COLOURS[tone])}
          style={{ width: `${pct}%` }}
        />
      </div>
      <p className="m-0 mt-2 text-xs text-muted">
        {format(used)} de {format(total)} presupuestados
      </p>
    </div>
  );
}
