// Today's occurrences of the company's and the user's confirmed events (the first six).
import { useNavigate } from 'react-router-dom';
import { CalendarDays } from 'lucide-react';
import { useBackend } from '@ui/foundation/src/backend/BackendProvider';
import { formatDate } from '@ui/foundation/src/format';
import { useOrg } from '@ui/frame/src/session/SessionProvider';
import { expandEvents, type EventOccurrence } from '@ui/calendar/src';
import { loadEventsAround } from '../../services/dashboard';
import { QuietText, SkeletonRows, WidgetCard } from './parts';
import { useWidgetData } from './useWidgetData';

// From local midnight to the next one.
export function todaySpan(now: Date = new Date()): { from: Date; to: Date } {
  const from = new Date(now.getFullYear(), now.getMonth(), now.getDate());
  const to = new Date(now.getFullYear(), now.getMonth(), now.getDate() + 1);
  return { from, to };
}

async function loadToday(client: Parameters<typeof loadEventsAround>[0], orgId: string): Promise<EventOccurrence[]> {
  const { from, to } = todaySpan();
  const events = await loadEventsAround(client, orgId, from, to);
  return expandEvents(events, from.getTime(), to.getTime()).slice(0, 6);
}

export function TodayAgendaWidget() {
  const client = useBackend();
  const { org } = useOrg();
  const navigate = useNavigate();
  const { data, loading } = useWidgetData(() => loadToday(client, org.id), [], [client, org.id]);
  return (
    <WidgetCard
      testId="widget-calendar"
      title="Agenda de hoy"
      icon={<CalendarDays size={18} />}
      link={{ to: '/calendario', label: 'Abrir' }}
    >
      {loading ? (
        <SkeletonRows height={44} />
      ) : data.length === 0 ? (
        <QuietText>No tienes eventos hoy.</QuietText>
      ) : (
        <ul className="m-0 flex list-none flex-col gap-1 p-0">
          {data.map((o) => (
            <li key={o.key}>
              <button
                type="button"
                className="flex w-full items-center gap-3 rounded-xl p-2 text-left hover:bg-border/40"
                onClick={() => navigate(`/calendario?evento=${o.event.id}`)}
              >
                <span
                  className={`h-9 w-1 shrink-0 rounded-full ${o.event.calendar === 'org' ? 'bg-primary' : 'bg-lime'}`}
                />
                <span className="w-28 shrink-0 text-[12px] text-muted">
                  {o.event.all_day ? 'Todo el día' : `${formatDate(o.start, 'HH:mm')} – ${formatDate(o.end, 'HH:mm')}`}
                </span>
                <span className="min-w-0 truncate text-sm font-medium text-text">{o.event.title}</span>
              </button>
            </li>
          ))}
        </ul>
      )}
    </WidgetCard>
  );
}
