// The company's storage use against its limit.
import { cx } from '@ui/foundation/src/kit';
import { MAX_UPLOAD_LABEL, formatFileSize } from '../sizes';
import { usageTone } from '../spaces';
import type { StorageUsage } from '../types';

const TONES = { danger: 'bg-danger', warning: 'bg-warning', primary: 'bg-primary' };

// The company's storage use; a quota of 0 counts as full.
export function UsagePanel({ usage }: { usage: StorageUsage }) {
  const share = usage.quota > 0 ? usage.used / usage.quota : 1;
  const percent = Math.round(share * 100);
  return (
    <div className="border-t border-border p-4" data-testid="storage-usage">
      <div className="flex items-center justify-between text-xs font-semibold text-text">
        <span>Espacio de la empresa</span>
        <span>{percent} %</span>
      </div>
      <div
        className="mt-2 h-2 overflow-hidden rounded-full bg-surface-2"
        role="progressbar"
        aria-label="Espacio usado"
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={Math.min(100, percent)}
      >
        <div
          className={cx('h-full rounded-full', TONES[usageTone(usage.used, usage.quota)])}
          data-tone={usageTone(usage.used, usage.quota)}
          style={{ width: `${Math.min(100, share * 100)}%` }}
        />
      </div>
      <p className="m-0 mt-2 text-[11px] text-muted">
        {formatFileSize(usage.used)} de {formatFileSize(usage.quota)} · máx. {MAX_UPLOAD_LABEL} por archivo
      </p>
    </div>
  );
}
