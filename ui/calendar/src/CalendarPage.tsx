// The calendar screen: the month, week or day of the user's events, with the editor and the details.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useSearchParams } from 'react-router-dom';
import { ChevronLeft, ChevronRight, Filter, Plus } from 'lucide-react';
import { useBackend } from '@ui/foundation/src/backend/BackendProvider';
import { Button, IconButton, Spinner, cx } from '@ui/foundation/src/kit';
import { useOrg } from '@ui/frame/src/session/SessionProvider';
import { EventDetails } from './components/EventDetails';
import { EventEditor } from './components/EventEditor';
import { MonthGrid } from './components/MonthGrid';
import { TimeGrid } from './components/TimeGrid';
import type { EventEditorState } from './editor';
import { addDays, calendarRange, calendarTitle, nextHalfHour, VIEW_STORAGE_KEY, type CalendarView } from './layout';
import { expandEvent, expandEvents } from './recurrence';
import { loadEvent, loadEvents, loadResponses, subscribeCalendar } from './services/calendar';
import type { AttendeeResponse, CalendarEvent, EventOccurrence } from './types';

type Filters = { personal: boolean; org: boolean; invited: boolean };

function storedView(): CalendarView {
  try {
    const v = window.localStorage.getItem(VIEW_STORAGE_KEY);
    return v === 'day' || v === 'month' || v === 'week' ? v : 'week';
  } catch {
    return 'week';
  }
}

export function eventCategory(
  ev: CalendarEvent,
  userId: string,
  responses: Map<string, AttendeeResponse>,
): keyof Filters {
  if (ev.created_by !== userId && responses.has(ev.id)) return 'invited';
  return ev.calendar === 'org' ? 'org' : 'personal';
}

// Unanswered invitations still to come; a series counts while it has not ended, whenever it began.
export function pendingInvitations(
  events: CalendarEvent[],
  responses: Map<string, AttendeeResponse>,
  userId: string,
  now: number,
): number {
  return events.filter(
    (e) =>
      responses.get(e.id) === 'pending' &&
      e.created_by !== userId &&
      (e.rrule ? !e.recurrence_until || Date.parse(e.recurrence_until) > now : Date.parse(e.ends_at) > now),
  ).length;
}

function moveCursor(view: CalendarView, cursor: number, step: number): number {
  const d = new Date(cursor);
  if (view === 'month') return new Date(d.getFullYear(), d.getMonth() + step, 1, 12).getTime();
  return addDays(d, view === 'week' ? 7 * step : step).getTime();
}

export function CalendarPage() {
  const client = useBackend();
  const { org, session, can } = useOrg();
  const userId = session?.user.id ?? '';
  const [view, setView] = useState<CalendarView>(storedView);
  const [cursor, setCursor] = useState(() => Date.now());
  const [events, setEvents] = useState<CalendarEvent[] | null>(null);
  const [responses, setResponses] = useState<Map<string, AttendeeResponse>>(new Map());
  const [filters, setFilters] = useState<Filters>({ personal: true, org: true, invited: true });
  const [menu, setMenu] = useState(false);
  const [opened, setOpened] = useState<EventOccurrence | null>(null);
  const [editor, setEditor] = useState<EventEditorState | null>(null);
  const [params, setParams] = useSearchParams();
  const { from, to } = calendarRange(view, cursor);
  const loadSeq = useRef(0);

  const reload = useCallback(async () => {
    const seq = ++loadSeq.current;
    const [evs, resp] = await Promise.all([
      loadEvents(client, org.id, from, to),
      loadResponses(client, org.id, userId),
    ]);
    if (seq !== loadSeq.current) return;
    setEvents(evs);
    setResponses(resp);
  }, [client, org.id, userId, from, to]);

  useEffect(() => {
    void reload();
    let timer: ReturnType<typeof setTimeout> | null = null;
    const unsubscribe = subscribeCalendar(client, org.id, userId, () => {
      if (timer) clearTimeout(timer);
      timer = setTimeout(() => void reload(), 300);
    });
    return () => {
      if (timer) clearTimeout(timer);
      unsubscribe();
    };
  }, [client, org.id, userId, reload]);

  // Route parameters: `nuevo` opens the editor, `evento` one event's details.
  const nuevo = params.get('nuevo');
  const evento = params.get('evento');
  useEffect(() => {
    if (!nuevo) return;
    setEditor({ mode: 'create', start: nextHalfHour(Date.now()), withMeeting: nuevo === 'reunion' });
    setParams(
      (p) => {
        p.delete('nuevo');
        return p;
      },
      { replace: true },
    );
  }, [nuevo, setParams]);
  // Removing the parameter re-renders at once, so the event's own load is not tied to it; only
  // leaving the page drops its answer.
  const mounted = useRef(true);
  useEffect(
    () => () => {
      mounted.current = false;
    },
    [],
  );
  useEffect(() => {
    if (!evento || events === null) return;
    setParams(
      (p) => {
        p.delete('evento');
        return p;
      },
      { replace: true },
    );
    void (async () => {
      const ev = events.find((e) => e.id === evento) ?? (await loadEvent(client, evento));
      if (!mounted.current || !ev) return;
      const now = Date.now();
      const first =
        expandEvent(ev, now - 86_400_000, now + 366 * 86_400_000)[0] ??
        expandEvent(ev, Date.parse(ev.starts_at), Date.parse(ev.ends_at) + 1)[0];
      if (!first) return;
      setCursor(first.start);
      setOpened(first);
    })();
  }, [evento, events, client, setParams]);

  const occurrences = useMemo(() => {
    const shown = (events ?? []).filter((e) => filters[eventCategory(e, userId, responses)]);
    return expandEvents(shown, from, to);
  }, [events, filters, userId, responses, from, to]);

  const pending = pendingInvitations(events ?? [], responses, userId, Date.now());
  const chooseView = (v: CalendarView) => {
    setView(v);
    try {
      window.localStorage.setItem(VIEW_STORAGE_KEY, v);
    } catch {
      /* the choice lasts this session */
    }
  };
  const create = (start: number) => setEditor({ mode: 'create', start });
  const days = view === 'day' ? [new Date(from)] : Array.from({ length: 7 }, (_, i) => addDays(new Date(from), i));

  return (
    <div className="flex h-full min-h-0 flex-col" data-testid="calendar-page">
      <div className="flex flex-wrap items-center gap-2 border-b border-border px-4 py-2.5">
        <Button icon={<Plus size={16} />} onClick={() => create(nextHalfHour(Date.now()))}>
          Nuevo evento
        </Button>
        <Button variant="secondary" onClick={() => setCursor(Date.now())}>
          Hoy
        </Button>
        <IconButton label="Anterior" onClick={() => setCursor((c) => moveCursor(view, c, -1))}>
          <ChevronLeft size={18} />
        </IconButton>
        <IconButton label="Siguiente" onClick={() => setCursor((c) => moveCursor(view, c, 1))}>
          <ChevronRight size={18} />
        </IconButton>
        <h2 className="text-[17px] font-semibold" data-testid="calendar-title">
          {calendarTitle(view, cursor)}
        </h2>
        <span className="flex-1" />
        <div className="relative" onMouseLeave={() => setMenu(false)}>
          <Button variant="secondary" icon={<Filter size={15} />} onClick={() => setMenu((m) => !m)}>
            Calendarios
            {pending > 0 && (
              <span className="ml-1 rounded-full bg-primary px-1.5 text-[11px] text-primary-contrast">{pending}</span>
            )}
          </Button>
          {menu && (
            <div className="absolute right-0 z-40 mt-1 w-72 rounded-lg border border-border bg-surface p-2 shadow-card">
              {(
                [
                  ['personal', 'Mi calendario'],
                  ['org', `Calendario de ${org.trade_name}`],
                  ['invited', `Invitaciones${pending > 0 ? ` (${pending} sin responder)` : ''}`],
                ] as const
              ).map(([k, label]) => (
                <label key={k} className="flex items-center gap-2 px-1 py-1 text-[13px]">
                  <input
                    type="checkbox"
                    checked={filters[k]}
                    onChange={(e) => setFilters((f) => ({ ...f, [k]: e.target.checked }))}
                  />
                  {label}
                </label>
              ))}
            </div>
          )}
        </div>
        <div className="flex rounded-[10px] border border-border p-0.5">
          {(
            [
              ['day', 'Día'],
              ['week', 'Semana'],
              ['month', 'Mes'],
            ] as const
          ).map(([v, label]) => (
            <button
              key={v}
              type="button"
              aria-pressed={view === v}
              onClick={() => chooseView(v)}
              className={cx(
                'rounded-lg px-3 py-1 text-[13px]',
                view === v ? 'bg-primary text-primary-contrast' : 'text-text',
              )}
            >
              {label}
            </button>
          ))}
        </div>
      </div>
      <div className="relative min-h-0 flex-1">
        {events === null ? (
          <div className="flex h-full items-center justify-center">
            <Spinner />
          </div>
        ) : view === 'month' ? (
          <MonthGrid cursor={cursor} occurrences={occurrences} responses={responses} open={setOpened} create={create} />
        ) : (
          <TimeGrid days={days} occurrences={occurrences} responses={responses} open={setOpened} create={create} />
        )}
        {events !== null && events.length === 0 && view !== 'month' && (
          <p className="pointer-events-none absolute bottom-4 left-1/2 -translate-x-1/2 rounded-full bg-surface px-4 py-2 text-[13px] text-muted shadow-card">
            Haz clic en una hora para crear tu primer evento{can('meetings.create') ? ' o programa una reunión' : ''}.
          </p>
        )}
      </div>
      {opened && (
        <EventDetails
          key={opened.key}
          occurrence={opened}
          close={() => setOpened(null)}
          changed={() => void reload()}
          edit={(scope) => {
            const o = opened;
            setOpened(null);
            setEditor({ mode: 'edit', occurrence: o, scope });
          }}
        />
      )}
      <EventEditor state={editor} close={() => setEditor(null)} saved={() => void reload()} />
    </div>
  );
}
