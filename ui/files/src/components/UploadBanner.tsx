// The progress of a batch of uploads, with its cancel button.
import { X } from 'lucide-react';
import { Button } from '@ui/foundation/src/kit';
import { formatFileSize } from '../sizes';
import type { BatchProgress } from '../useBatchUpload';

// The progress of a batch: which file of how many, how far the current one is, and a way to stop.
export function UploadBanner({ progress, onCancel }: { progress: BatchProgress; onCancel: () => void }) {
  const percent = progress.size > 0 ? Math.floor((progress.sent / progress.size) * 100) : 0;
  return (
    <div
      className="flex items-center gap-3 border-b border-border bg-primary-soft px-6 py-2 text-sm"
      data-testid="upload-progress"
    >
      <div className="min-w-0 flex-1">
        <div className="flex items-center justify-between gap-3">
          <span className="font-semibold text-primary">
            Subiendo {progress.done + 1} de {progress.total}…
          </span>
          <span className="truncate text-xs text-muted">
            {progress.name} · {formatFileSize(progress.sent)} de {formatFileSize(progress.size)} ({percent} %)
          </span>
        </div>
        <div
          className="mt-1 h-1.5 overflow-hidden rounded-full bg-surface"
          role="progressbar"
          aria-label="Progreso de la subida"
          aria-valuemin={0}
          aria-valuemax={100}
          aria-valuenow={percent}
        >
          <div className="h-full bg-primary transition-[width]" style={{ width: `${percent}%` }} />
        </div>
      </div>
      <Button variant="ghost" size="sm" icon={<X size={14} />} onClick={onCancel}>
        Cancelar subida
      </Button>
    </div>
  );
}
