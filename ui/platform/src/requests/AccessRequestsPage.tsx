// The requests of the public web form, followed through their statuses.
import { useCallback, useEffect, useState } from 'react';
import { Inbox } from 'lucide-react';
import { useBackend } from '@ui/foundation/src/backend/BackendProvider';
import { friendlyError } from '@ui/foundation/src/backend/errors';
import { useFeedback } from '@ui/foundation/src/feedback';
import { timeAgo } from '@ui/foundation/src/format';
import { Card, EmptyState, Select } from '@ui/foundation/src/kit';
import { ACCESS_REQUEST_STATUS_LABELS } from '../labels';
import { listAccessRequests, setAccessRequestStatus } from '../services/requests';
import type { AccessRequest, AccessRequestStatus } from '../types';
import { PlatformHeader, PlatformLoading } from '../widgets';

function StatusOptions() {
  return (
    <>
      {ACCESS_REQUEST_STATUS_LABELS.map(([key, label]) => (
        <option key={key} value={key}>
          {label}
        </option>
      ))}
    </>
  );
}

export default function AccessRequestsPage() {
  const client = useBackend();
  const { toast } = useFeedback();
  const [filter, setFilter] = useState<AccessRequestStatus | ''>('new');
  const [requests, setRequests] = useState<AccessRequest[] | null>(null);

  const load = useCallback(async () => {
    try {
      setRequests(await listAccessRequests(client, filter || null));
    } catch {
      // A failed read shows the empty state, as an empty answer does.
      setRequests([]);
    }
  }, [client, filter]);
  useEffect(() => {
    void load();
  }, [load]);

  async function change(r: AccessRequest, status: AccessRequestStatus) {
    try {
      await setAccessRequestStatus(client, r.id, status);
    } catch (e) {
      toast(friendlyError(e), 'danger');
      return;
    }
    await load();
  }

  return (
    <div>
      <PlatformHeader
        title="Solicitudes de acceso"
        text="Formularios enviados desde la web pública. KAVIX no envía correos automáticos: responde desde tu correo."
        action={
          <Select
            aria-label="Estado"
            className="w-[11rem]"
            value={filter}
            onChange={(e) => setFilter(e.target.value as AccessRequestStatus | '')}
          >
            <option value="">Todas</option>
            <StatusOptions />
          </Select>
        }
      />
      {requests === null ? (
        <PlatformLoading />
      ) : requests.length === 0 ? (
        <EmptyState icon={<Inbox size={20} />} title="Sin solicitudes" />
      ) : (
        <div className="flex flex-col gap-3">
          {requests.map((r) => (
            <Card key={r.id} className="flex gap-4 p-4" data-testid="access-request">
              <div className="min-w-0 flex-1">
                <p className="m-0 text-sm">
                  <span className="font-medium text-text">{r.full_name}</span>{' '}
                  <span className="select-text text-muted">
                    · {r.email}
                    {r.phone && ` · ${r.phone}`}
                  </span>
                </p>
                <p className="m-0 mt-0.5 text-xs text-muted">
                  {r.kind === 'contact' ? 'Contacto' : 'Acceso'} · {r.company ?? 'sin empresa'}
                  {r.company_size && ` (${r.company_size})`} · {timeAgo(r.created_at)}
                </p>
                {r.message && <p className="m-0 mt-2 select-text whitespace-pre-line text-sm text-text">{r.message}</p>}
              </div>
              <Select
                aria-label={`Estado de ${r.full_name}`}
                className="w-40 shrink-0"
                value={r.status}
                onChange={(e) => void change(r, e.target.value as AccessRequestStatus)}
              >
                <StatusOptions />
              </Select>
            </Card>
          ))}
        </div>
      )}
    </div>
  );
}
