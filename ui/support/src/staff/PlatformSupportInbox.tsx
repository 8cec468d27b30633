// The staff's inbox: the requests of every company, pending ones or all, followed live.
import { useState } from 'react';
import { useNavigate } from 'react-router-dom';
import { LifeBuoy } from 'lucide-react';
import { Alert, Card, EmptyState, Select } from '@ui/foundation/src/kit';
import { timeAgo } from '@ui/foundation/src/format';
import { StatusChip } from '../components/StatusChip';
import { SupportHeader, SupportLoading } from '../components/SupportHeader';
import { priorityText, type InboxFilter, type StaffTicket } from '../types';
import { useSupportInbox } from './hooks';

export function PlatformSupportInbox() {
  const [filter, setFilter] = useState<InboxFilter>('pending');
  const { tickets, error } = useSupportInbox(filter);

  return (
    <div>
      <SupportHeader
        title="Soporte"
        text="Solicitudes de todas las empresas. Tus respuestas aparecen como «Soporte KAVIX»."
        action={
          <Select aria-label="Filtro" value={filter} onChange={(e) => setFilter(e.target.value as InboxFilter)}>
            <option value="pending">Pendientes</option>
            <option value="all">Todas</option>
          </Select>
        }
      />
      {error && <Alert className="mb-4">{error}</Alert>}
      {tickets === null ? (
        <SupportLoading />
      ) : tickets.length === 0 ? (
        <EmptyState icon={<LifeBuoy size={20} />} title="No hay solicitudes pendientes" />
      ) : (
        <Card className="divide-y divide-border overflow-hidden">
          {tickets.map((t) => (
            <InboxRow key={t.id} ticket={t} />
          ))}
        </Card>
      )}
    </div>
  );
}

function InboxRow({ ticket }: { ticket: StaffTicket }) {
  const navigate = useNavigate();
  const line = `${ticket.org?.trade_name ?? '—'} · ${priorityText(ticket.priority)} · ${timeAgo(ticket.updated_at).toLowerCase()}`;
  return (
    <button
      type="button"
      onClick={() => navigate(`/superadmin/soporte/${ticket.id}`)}
      className="flex w-full items-center gap-3 px-5 py-3.5 text-left hover:bg-surface-2"
      data-testid="support-ticket-row"
    >
      <div className="min-w-0 flex-1">
        <p className="m-0 truncate text-sm font-medium text-text">{ticket.subject}</p>
        <p className="m-0 mt-0.5 truncate text-xs text-muted">{line}</p>
      </div>
      <StatusChip status={ticket.status} />
    </button>
  );
}
