// The latest entries of the platform's own audit log, which companies never see.
import { useEffect, useState } from 'react';
import { useBackend } from '@ui/foundation/src/backend/BackendProvider';
import { formatDate } from '@ui/foundation/src/format';
import { Card } from '@ui/foundation/src/kit';
import { auditDetail } from '../labels';
import { listPlatformAudit } from '../services/requests';
import type { PlatformAuditEntry } from '../types';
import { PlatformHeader, PlatformLoading } from '../widgets';

export default function PlatformAuditPage() {
  const client = useBackend();
  const [entries, setEntries] = useState<PlatformAuditEntry[] | null>(null);
  useEffect(() => {
    let live = true;
    listPlatformAudit(client).then(
      (e) => live && setEntries(e),
      // A failed read shows "Sin registros.", as an empty log does.
      () => live && setEntries([]),
    );
    return () => {
      live = false;
    };
  }, [client]);

  return (
    <div>
      <PlatformHeader
        title="Auditoría de plataforma"
        text="Acciones de superadministradores. Las empresas no ven este registro."
      />
      {entries === null ? (
        <PlatformLoading />
      ) : entries.length === 0 ? (
        <p className="text-sm text-muted">Sin registros.</p>
      ) : (
        <Card>
          {entries.map((e) => (
            <div
              key={e.id}
              className="flex items-baseline gap-4 border-b border-border px-5 py-2.5 text-sm last:border-b-0"
              data-testid="audit-entry"
            >
              <span className="min-w-0 flex-1">
                <span className="font-medium text-text">{e.actor?.full_name || 'Sistema'}</span>
                {auditDetail(e)}
              </span>
              <span className="shrink-0 text-xs text-muted">{formatDate(e.created_at, 'd MMM yyyy HH:mm')}</span>
            </div>
          ))}
        </Card>
      )}
    </div>
  );
}
