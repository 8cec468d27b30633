// One request on the staff side: the company's messages and the staff's replies, the status select
// and the reply box.
import { Link, useParams } from 'react-router-dom';
import { ArrowLeft, LifeBuoy } from 'lucide-react';
import { useBackend } from '@ui/foundation/src/backend/BackendProvider';
import { friendlyError } from '@ui/foundation/src/backend/errors';
import { useFeedback } from '@ui/foundation/src/feedback';
import { formatDate } from '@ui/foundation/src/format';
import { Alert, EmptyState, Select } from '@ui/foundation/src/kit';
import { MessageBubble } from '../components/MessageBubble';
import { ReplyBox } from '../components/ReplyBox';
import { SupportHeader, SupportLoading } from '../components/SupportHeader';
import { replyTicket, setTicketStatus } from '../services/tickets';
import { TICKET_STATUSES, TICKET_STATUS_LABELS, priorityText, type StaffMessage, type TicketStatus } from '../types';
import { useStaffThread } from './hooks';

function writer(m: StaffMessage): string {
  if (m.is_staff) return `Soporte KAVIX (${m.author?.full_name ?? ''})`;
  return m.author?.full_name || 'Usuario';
}

export function PlatformTicketThread() {
  const { id = '' } = useParams();
  const client = useBackend();
  const { toast } = useFeedback();
  const { thread, error, reload } = useStaffThread(id);

  if (!thread) return <SupportLoading />;
  const { ticket, messages } = thread;
  if (!ticket) return <EmptyState icon={<LifeBuoy size={20} />} title="Solicitud no encontrada" />;

  async function changeStatus(status: TicketStatus) {
    try {
      await setTicketStatus(client, id, status);
      await reload();
    } catch (e) {
      toast(friendlyError(e), 'danger');
    }
  }

  const text = `${ticket.org?.trade_name ?? ''} · ${priorityText(ticket.priority)} · abierta el ${formatDate(ticket.created_at, 'd MMM yyyy HH:mm')}`;

  return (
    <div>
      <Link
        to="/superadmin/soporte"
        className="mb-4 inline-flex items-center gap-1.5 text-sm text-muted hover:text-text"
      >
        <ArrowLeft size={16} /> Todas las solicitudes
      </Link>
      <SupportHeader
        title={ticket.subject}
        text={text}
        action={
          <Select
            aria-label="Estado"
            value={ticket.status}
            onChange={(e) => void changeStatus(e.target.value as TicketStatus)}
          >
            {TICKET_STATUSES.map((s) => (
              <option key={s} value={s}>
                {TICKET_STATUS_LABELS[s].label}
              </option>
            ))}
          </Select>
        }
      />
      {error && <Alert className="mb-4">{error}</Alert>}
      <ul className="m-0 flex list-none flex-col gap-3 p-0">
        {messages.map((m) => (
          <MessageBubble
            key={m.id}
            writer={writer(m)}
            createdAt={m.created_at}
            body={m.body}
            staff={m.is_staff}
            mine={m.is_staff}
          />
        ))}
      </ul>
      {ticket.status !== 'closed' && (
        <ReplyBox
          placeholder="Responder como Soporte KAVIX…"
          sendLabel="Responder"
          onSend={async (body) => {
            await replyTicket(client, id, body);
            await reload();
          }}
        />
      )}
    </div>
  );
}
