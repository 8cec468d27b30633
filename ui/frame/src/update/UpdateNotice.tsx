// The notice of a downloaded new version, at the bottom right, inside the shell only.
import { useState } from 'react';
import { Download, RotateCw, X } from 'lucide-react';
import { Button } from '@ui/foundation/src/kit';
import { SHELL_UPDATES, useUpdates, type UpdateHost } from './updates';

export function UpdateNotice({ host = SHELL_UPDATES }: { host?: UpdateHost }) {
  const { waiting, installing, restartNow } = useUpdates(host);
  const [dismissed, setDismissed] = useState(false);
  if (!waiting || dismissed) return null;
  return (
    <div
      role="status"
      className="fixed bottom-5 right-5 z-[60] flex w-[340px] gap-3 rounded-card border border-border bg-surface p-4 text-text shadow-2xl"
    >
      <span className="flex h-9 w-9 shrink-0 items-center justify-center rounded-xl bg-primary-soft text-primary">
        <Download size={18} />
      </span>
      <div className="min-w-0 flex-1">
        <p className="m-0 text-sm font-semibold">Nueva versión {waiting.version} lista</p>
        <p className="m-0 mt-0.5 text-[13px] text-muted">Reinicia para usarla. Si no, se instalará al cerrar KAVIX.</p>
        <Button
          className="mt-3"
          size="sm"
          disabled={installing}
          icon={<RotateCw size={14} className={installing ? 'animate-kavix-spin' : undefined} />}
          onClick={() => void restartNow()}
        >
          {installing ? 'Instalando…' : 'Reiniciar ahora'}
        </Button>
      </div>
      <button
        type="button"
        aria-label="Más tarde"
        className="self-start rounded-lg p-1 text-muted hover:bg-border/50"
        onClick={() => setDismissed(true)}
      >
        <X size={16} />
      </button>
    </div>
  );
}
