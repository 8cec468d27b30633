// The month view: a grid of days with the occurrences of each.
import { addDays, calendarRange, monthRows, WEEKDAYS_SHORT } from '../layout';
import { cx } from '@ui/foundation/src/kit';
import type { AttendeeResponse, EventOccurrence } from '../types';
import { EventChip } from './EventChip';

interface Props {
  cursor: number;
  occurrences: EventOccurrence[];
  responses: Map<string, AttendeeResponse>;
  open: (o: EventOccurrence) => void;
  create: (start: number) => void;
}

// Occurrences drawn in a day cell: started before its end, and running into it or of zero length on it.
export function cellOccurrences(occurrences: EventOccurrence[], dayStart: number, dayEnd: number): EventOccurrence[] {
  return occurrences.filter(
    (o) => o.start < dayEnd && (o.end > dayStart || (o.end === o.start && o.start >= dayStart)),
  );
}

export function MonthGrid({ cursor, occurrences, responses, open, create }: Props) {
  const from = new Date(calendarRange('month', cursor).from);
  const rows = monthRows(cursor);
  const month = new Date(cursor).getMonth();
  const today = new Date().toDateString();
  const cells = Array.from({ length: rows * 7 }, (_, i) => addDays(from, i));
  return (
    <div className="flex h-full min-h-0 flex-col" data-testid="month-grid">
      <div className="grid grid-cols-7 border-b border-border">
        {WEEKDAYS_SHORT.map((d) => (
          <div key={d} className="px-2 py-1.5 text-[11px] font-semibold uppercase text-muted">
            {d}
          </div>
        ))}
      </div>
      <div className="grid min-h-0 flex-1 grid-cols-7" style={{ gridTemplateRows: `repeat(${rows}, minmax(0, 1fr))` }}>
        {cells.map((day) => {
          const start = day.getTime();
          const end = addDays(day, 1).getTime();
          const list = cellOccurrences(occurrences, start, end);
          const outside = day.getMonth() !== month;
          const isToday = day.toDateString() === today;
          return (
            <div
              key={start}
              data-day={start}
              onDoubleClick={() => {
                const at = new Date(day);
                at.setHours(9, 0, 0, 0);
                create(at.getTime());
              }}
              className={cx(
                'flex min-h-0 flex-col gap-0.5 overflow-hidden border-b border-r border-border p-1',
                outside && 'bg-surface-2/60',
              )}
            >
              <span
                className={cx(
                  'mb-0.5 flex h-6 w-6 items-center justify-center rounded-full text-[12px]',
                  isToday ? 'bg-primary text-primary-contrast' : outside ? 'text-muted' : 'text-text',
                )}
              >
                {day.getDate()}
              </span>
              {list.slice(0, 3).map((o) => (
                <EventChip key={o.key} occurrence={o} response={responses.get(o.event.id)} open={open} />
              ))}
              {list.length > 3 && <span className="px-1 text-[11px] text-muted">+{list.length - 3} más</span>}
            </div>
          );
        })}
      </div>
    </div>
  );
}
