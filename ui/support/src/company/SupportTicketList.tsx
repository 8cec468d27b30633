// The company's support requests, newest update first, with the dialog that opens a new one.
import { useState } from 'react';
import { useNavigate } from 'react-router-dom';
import { LifeBuoy, Plus } from 'lucide-react';
import { Alert, Button, Card, EmptyState } from '@ui/foundation/src/kit';
import { timeAgo } from '@ui/foundation/src/format';
import { useOrg } from '@ui/frame/src/session/SessionProvider';
import { usePeople } from '@ui/people/src';
import { StatusChip } from '../components/StatusChip';
import { SupportHeader, SupportLoading } from '../components/SupportHeader';
import { priorityText, type SupportTicket } from '../types';
import { NewTicketDialog } from './NewTicketDialog';
import { useSupportTickets } from './hooks';

export function SupportTicketList() {
  const { org } = useOrg();
  const { tickets, error } = useSupportTickets(org.id);
  const [creating, setCreating] = useState(false);

  return (
    <div>
      <SupportHeader
        title="Soporte"
        text="Escribe al equipo de KAVIX. Te avisaremos dentro de la app cuando respondamos."
        action={
          <Button icon={<Plus size={16} />} onClick={() => setCreating(true)}>
            Nueva solicitud
          </Button>
        }
      />
      {error && <Alert className="mb-4">{error}</Alert>}
      {tickets === null ? (
        <SupportLoading />
      ) : tickets.length === 0 ? (
        <EmptyState
          icon={<LifeBuoy size={20} />}
          title="Aún no hay solicitudes"
          text="Si algo no funciona o tienes una duda, crea una solicitud."
        />
      ) : (
        <Card className="divide-y divide-border overflow-hidden">
          {tickets.map((t) => (
            <TicketRow key={t.id} ticket={t} />
          ))}
        </Card>
      )}
      <NewTicketDialog open={creating} onClose={() => setCreating(false)} orgId={org.id} />
    </div>
  );
}

function TicketRow({ ticket }: { ticket: SupportTicket }) {
  const navigate = useNavigate();
  const { byId } = usePeople();
  // "—" without a creator; nothing when the directory does not know them.
  const creator = ticket.created_by ? byId.get(ticket.created_by)?.full_name : '—';
  const line = [creator, priorityText(ticket.priority), `actualizada ${timeAgo(ticket.updated_at).toLowerCase()}`]
    .filter(Boolean)
    .join(' · ');
  return (
    <button
      type="button"
      onClick={() => navigate(`/admin/soporte/${ticket.id}`)}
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
