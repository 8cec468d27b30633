// A request's status as a coloured chip.
import { cx } from '@ui/foundation/src/kit';
import { TICKET_STATUS_LABELS, type TicketStatus } from '../types';

export function StatusChip({ status }: { status: TicketStatus }) {
  const entry = TICKET_STATUS_LABELS[status] ?? { label: status, chip: 'bg-surface-2 text-muted' };
  return (
    <span
      data-testid="ticket-status"
      className={cx('inline-flex shrink-0 items-center rounded-full px-2.5 py-0.5 text-xs font-medium', entry.chip)}
    >
      {entry.label}
    </span>
  );
}
