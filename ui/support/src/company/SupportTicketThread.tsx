// One support request on the company side: its messages with the staff, the reply box, and closing
// or reopening it.
import { useEffect, useRef } from 'react';
import { Link, useNavigate, useParams } from 'react-router-dom';
import { ArrowLeft, LifeBuoy } from 'lucide-react';
import { useBackend } from '@ui/foundation/src/backend/BackendProvider';
import { friendlyError } from '@ui/foundation/src/backend/errors';
import { useFeedback } from '@ui/foundation/src/feedback';
import { formatDate } from '@ui/foundation/src/format';
import { Alert, Button, EmptyState } from '@ui/foundation/src/kit';
import { useOrg } from '@ui/frame/src/session/SessionProvider';
import { UserAvatar, usePeople } from '@ui/people/src';
import { MessageBubble, StaffBadge } from '../components/MessageBubble';
import { ReplyBox } from '../components/ReplyBox';
import { StatusChip } from '../components/StatusChip';
import { SupportHeader, SupportLoading } from '../components/SupportHeader';
import { replyTicket, setTicketStatus } from '../services/tickets';
import { priorityText, type SupportMessage } from '../types';
import { useSupportThread } from './hooks';

export function SupportTicketThread() {
  const { id = '' } = useParams();
  const client = useBackend();
  const navigate = useNavigate();
  const { toast } = useFeedback();
  const { session } = useOrg();
  const { byId } = usePeople();
  const { thread, error, reload } = useSupportThread(id);
  const endRef = useRef<HTMLDivElement>(null);
  const count = thread?.messages.length ?? 0;

  useEffect(() => {
    if (count > 0) endRef.current?.scrollIntoView?.({ block: 'end' });
  }, [count]);

  if (!thread) return <SupportLoading />;
  const { ticket, messages } = thread;
  if (!ticket) {
    return (
      <EmptyState
        icon={<LifeBuoy size={20} />}
        title="Solicitud no disponible"
        action={
          <Button variant="secondary" onClick={() => navigate('/admin/soporte')}>
            Volver
          </Button>
        }
      />
    );
  }

  const me = session?.user.id;
  const closed = ticket.status === 'closed';

  async function changeStatus() {
    try {
      await setTicketStatus(client, id, closed ? 'open' : 'closed');
      await reload();
    } catch (e) {
      toast(friendlyError(e), 'danger');
    }
  }

  function writer(m: SupportMessage): string {
    if (m.is_staff) return 'Soporte KAVIX';
    if (!m.author_id) return '—';
    return byId.get(m.author_id)?.full_name ?? 'Usuario';
  }

  return (
    <div>
      <Link to="/admin/soporte" className="mb-4 inline-flex items-center gap-1.5 text-sm text-muted hover:text-text">
        <ArrowLeft size={16} /> Todas las solicitudes
      </Link>
      <SupportHeader
        title={ticket.subject}
        text={`Abierta el ${formatDate(ticket.created_at, 'd MMM yyyy HH:mm')} · ${priorityText(ticket.priority)}`}
        action={
          <>
            <StatusChip status={ticket.status} />
            <Button size="sm" variant="secondary" onClick={() => void changeStatus()}>
              {closed ? 'Reabrir' : 'Cerrar solicitud'}
            </Button>
          </>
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
            mine={!!me && m.author_id === me}
            avatar={m.is_staff ? <StaffBadge /> : <UserAvatar id={m.author_id} size={32} />}
          />
        ))}
      </ul>
      <div ref={endRef} />
      {!closed && (
        <ReplyBox
          placeholder="Escribe una respuesta…"
          sendLabel="Enviar"
          sendOnModEnter
          onSend={async (text) => {
            await replyTicket(client, id, text);
            await reload();
          }}
        />
      )}
    </div>
  );
}
