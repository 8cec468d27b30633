// The support requests' reads, channels and procedures, for the company side and the staff desk.
// Each takes the client first and raises the backend's refusal through `unwrap`.
import { unwrap, type Backend } from '@ui/foundation/src/backend/service';
import {
  PENDING_STATUSES,
  type InboxFilter,
  type StaffMessage,
  type StaffTicket,
  type SupportMessage,
  type SupportTicket,
  type TicketPriority,
  type TicketStatus,
} from '../types';

let channelSerial = 0;
// Each screen's own channel, so that two screens (or a screen mounted again) never share one.
const topic = (name: string) => `${name}:${++channelSerial}`;

function watch(client: Backend, channel: ReturnType<Backend['channel']>): () => void {
  channel.subscribe();
  return () => {
    void client.removeChannel(channel);
  };
}

// --- company side ----------------------------------------------------------------------------------

// The company's requests the user may follow, most recently updated first.
export async function listTickets(client: Backend, orgId: string): Promise<SupportTicket[]> {
  const rows = await unwrap(
    client.from('support_tickets').select('*').eq('org_id', orgId).order('updated_at', { ascending: false }),
  );
  return (rows ?? []) as SupportTicket[];
}

// Every change of the company's requests.
export function subscribeTickets(client: Backend, orgId: string, onChange: () => void): () => void {
  const channel = client
    .channel(topic(`support:${orgId}`), { config: { private: true } })
    .on(
      'postgres_changes',
      { event: '*', schema: 'public', table: 'support_tickets', filter: `org_id=eq.${orgId}` },
      onChange,
    );
  return watch(client, channel);
}

export interface NewTicket {
  subject: string;
  body: string;
  priority: TicketPriority;
}

// Opens a request; the new request's id.
export async function createTicket(client: Backend, orgId: string, ticket: NewTicket): Promise<string> {
  const id = await unwrap(
    client.rpc('create_support_ticket', {
      p_org: orgId,
      p_subject: ticket.subject.trim(),
      p_body: ticket.body.trim(),
      p_priority: ticket.priority,
    }),
  );
  return id as string;
}

export interface Thread {
  ticket: SupportTicket | null;
  messages: SupportMessage[];
}

// One request and its messages, oldest first; a request that is missing or hidden is null.
export async function loadThread(client: Backend, ticketId: string): Promise<Thread> {
  const [ticket, messages] = await Promise.all([
    unwrap(client.from('support_tickets').select('*').eq('id', ticketId).maybeSingle()),
    unwrap(
      client.from('support_messages').select('*').eq('ticket_id', ticketId).order('created_at', { ascending: true }),
    ),
  ]);
  return { ticket: (ticket as SupportTicket | null) ?? null, messages: (messages ?? []) as SupportMessage[] };
}

// New messages of the request and changes of the request itself.
export function subscribeThread(client: Backend, ticketId: string, onChange: () => void): () => void {
  const channel = client
    .channel(topic(`ticket:${ticketId}`), { config: { private: true } })
    .on(
      'postgres_changes',
      { event: 'INSERT', schema: 'public', table: 'support_messages', filter: `ticket_id=eq.${ticketId}` },
      onChange,
    )
    .on(
      'postgres_changes',
      { event: 'UPDATE', schema: 'public', table: 'support_tickets', filter: `id=eq.${ticketId}` },
      onChange,
    );
  return watch(client, channel);
}

// --- both sides ------------------------------------------------------------------------------------

// A reply; the server marks the replies of platform staff.
export async function replyTicket(client: Backend, ticketId: string, body: string): Promise<void> {
  await unwrap(client.rpc('reply_support_ticket', { p_ticket: ticketId, p_body: body.trim() }));
}

export async function setTicketStatus(client: Backend, ticketId: string, status: TicketStatus): Promise<void> {
  await unwrap(client.rpc('set_support_status', { p_ticket: ticketId, p_status: status }));
}

// --- staff desk ------------------------------------------------------------------------------------

export const INBOX_LIMIT = 200;
const STAFF_TICKET_COLUMNS =
  'id,subject,status,priority,created_at,updated_at,created_by,org:organizations(trade_name)';
const STAFF_MESSAGE_COLUMNS =
  'id,author_id,is_staff,body,created_at,author:profiles!support_messages_author_pfk(full_name)';

// The requests of every company, most recently updated first; `pending` keeps those still open.
export async function loadInbox(client: Backend, filter: InboxFilter): Promise<StaffTicket[]> {
  let query = client
    .from('support_tickets')
    .select(STAFF_TICKET_COLUMNS)
    .order('updated_at', { ascending: false })
    .limit(INBOX_LIMIT);
  if (filter === 'pending') query = query.in('status', [...PENDING_STATUSES]);
  const rows = await unwrap(query);
  return (rows ?? []) as unknown as StaffTicket[];
}

// Every change of any request.
export function subscribeInbox(client: Backend, onChange: () => void): () => void {
  const channel = client
    .channel(topic('platform-support'), { config: { private: true } })
    .on('postgres_changes', { event: '*', schema: 'public', table: 'support_tickets' }, onChange);
  return watch(client, channel);
}

export interface StaffThread {
  ticket: StaffTicket | null;
  messages: StaffMessage[];
}

export async function loadStaffThread(client: Backend, ticketId: string): Promise<StaffThread> {
  const [ticket, messages] = await Promise.all([
    unwrap(client.from('support_tickets').select(STAFF_TICKET_COLUMNS).eq('id', ticketId).maybeSingle()),
    unwrap(
      client
        .from('support_messages')
        .select(STAFF_MESSAGE_COLUMNS)
        .eq('ticket_id', ticketId)
        .order('created_at', { ascending: true }),
    ),
  ]);
  return {
    ticket: (ticket as unknown as StaffTicket | null) ?? null,
    messages: (messages ?? []) as unknown as StaffMessage[],
  };
}

// New messages of the request (its own changes are not followed here).
export function subscribeStaffThread(client: Backend, ticketId: string, onChange: () => void): () => void {
  const channel = client
    .channel(topic(`staff-ticket:${ticketId}`), { config: { private: true } })
    .on(
      'postgres_changes',
      { event: 'INSERT', schema: 'public', table: 'support_messages', filter: `ticket_id=eq.${ticketId}` },
      onChange,
    );
  return watch(client, channel);
}
