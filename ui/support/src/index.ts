// What other subsystems use of support: the company's section, the staff desk, and the records.
export { SupportPage, StaffSupportDesk, supportRoutes } from './routes';
export { SupportHeader, SupportLoading, type SupportHeaderProps } from './components/SupportHeader';
export { StatusChip } from './components/StatusChip';
export {
  TICKET_PRIORITIES,
  TICKET_PRIORITY_LABELS,
  TICKET_STATUSES,
  TICKET_STATUS_LABELS,
  type StaffMessage,
  type StaffTicket,
  type SupportMessage,
  type SupportTicket,
  type TicketPriority,
  type TicketStatus,
} from './types';
