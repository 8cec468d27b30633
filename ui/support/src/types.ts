// The support records, their statuses and priorities with the labels both sides show.

export type TicketStatus = 'open' | 'in_progress' | 'resolved' | 'closed';
export type TicketPriority = 'low' | 'normal' | 'high' | 'urgent';

export interface SupportTicket {
  id: string;
  org_id: string;
  subject: string;
  status: TicketStatus;
  priority: TicketPriority;
  created_by: string | null;
  created_at: string;
  updated_at: string;
}

export interface SupportMessage {
  id: string;
  ticket_id: string;
  author_id: string | null;
  is_staff: boolean;
  body: string;
  created_at: string;
}

// A request as the staff desk reads it: with the company's trade name, when the company is readable.
export type StaffTicket = Omit<SupportTicket, 'org_id'> & { org: { trade_name: string } | null };

// A message as the staff desk reads it: with its author's name, when the profile is readable.
export type StaffMessage = Omit<SupportMessage, 'ticket_id'> & { author: { full_name: string } | null };

export const TICKET_STATUSES: readonly TicketStatus[] = ['open', 'in_progress', 'resolved', 'closed'];

export const TICKET_STATUS_LABELS: Record<TicketStatus, { label: string; chip: string }> = {
  open: { label: 'Abierta', chip: 'bg-primary-soft text-primary' },
  in_progress: { label: 'En curso', chip: 'bg-warning/15 text-warning' },
  resolved: { label: 'Resuelta', chip: 'bg-emerald/15 text-emerald' },
  closed: { label: 'Cerrada', chip: 'bg-surface-2 text-muted' },
};

export const TICKET_PRIORITIES: readonly TicketPriority[] = ['low', 'normal', 'high', 'urgent'];

export const TICKET_PRIORITY_LABELS: Record<TicketPriority, string> = {
  low: 'Baja',
  normal: 'Normal',
  high: 'Alta',
  urgent: 'Urgente',
};

// "prioridad alta": how lists and headers name a priority.
export function priorityText(priority: TicketPriority): string {
  return `prioridad ${(TICKET_PRIORITY_LABELS[priority] ?? priority).toLowerCase()}`;
}

// The inbox's two filters: requests still waiting for the staff, or every request.
export type InboxFilter = 'pending' | 'all';
export const PENDING_STATUSES: readonly TicketStatus[] = ['open', 'in_progress'];
