// The next four meetings of the company that have not ended, with joining and the invitation link.
import { useState } from 'react';
import { useNavigate } from 'react-router-dom';
import { CalendarDays, MoreHorizontal, Video } from 'lucide-react';
import { useBackend } from '@ui/foundation/src/backend/BackendProvider';
import { useFeedback } from '@ui/foundation/src/feedback';
import { formatDate } from '@ui/foundation/src/format';
import { Button, EmptyState } from '@ui/foundation/src/kit';
import { useOrg } from '@ui/frame/src/session/SessionProvider';
import { copyMeetingLink } from '@ui/meetings/src';
import { loadUpcomingMeetings, type UpcomingMeeting } from '../../services/dashboard';
import { SkeletonRows, WidgetCard } from './parts';
import { useWidgetData } from './useWidgetData';

const capitalised = (text: string) => text.charAt(0).toUpperCase() + text.slice(1);

export function UpcomingMeetingsWidget() {
  const client = useBackend();
  const { org } = useOrg();
  const navigate = useNavigate();
  const { data, loading } = useWidgetData(() => loadUpcomingMeetings(client, org.id), [], [client, org.id]);
  return (
    <WidgetCard
      testId="widget-meetings"
      title="Próximas reuniones"
      icon={<CalendarDays size={18} />}
      link={{ to: '/calendario', label: 'Ver calendario' }}
    >
      {loading ? (
        <SkeletonRows />
      ) : data.length === 0 ? (
        <EmptyState
          icon={<Video size={20} />}
          title="No tienes reuniones próximas"
          action={
            <Button size="sm" variant="soft" onClick={() => navigate('/calendario?nuevo=reunion')}>
              Programar reunión
            </Button>
          }
        />
      ) : (
        <ul className="m-0 flex list-none flex-col gap-2 p-0">
          {data.map((m) => (
            <MeetingRow key={m.id} meeting={m} />
          ))}
        </ul>
      )}
    </WidgetCard>
  );
}

function MeetingRow({ meeting }: { meeting: UpcomingMeeting }) {
  const client = useBackend();
  const { toast } = useFeedback();
  const navigate = useNavigate();
  const [menu, setMenu] = useState(false);
  const start = meeting.scheduled_start;
  const end = meeting.scheduled_end;
  const host = meeting.host?.full_name;
  return (
    <li className="flex items-center gap-3 rounded-xl border border-border p-3" data-testid="meeting-row">
      <div className="flex h-[52px] w-[52px] shrink-0 flex-col items-center justify-center rounded-xl bg-primary-soft text-primary">
        <span className="text-[11px] font-semibold">{start ? capitalised(formatDate(start, 'EEE')) : ''}</span>
        <span className="text-lg font-bold leading-none">{start ? formatDate(start, 'd') : ''}</span>
      </div>
      <div className="min-w-0 flex-1">
        <div className="flex items-center gap-2">
          <span className="truncate text-sm font-semibold text-text">{meeting.title}</span>
          {meeting.status === 'live' && (
            <span className="rounded-full bg-danger px-2 py-0.5 text-[11px] font-semibold text-white">En curso</span>
          )}
        </div>
        <p className="m-0 truncate text-[12px] text-muted">
          {start ? formatDate(start, 'HH:mm') : ''} – {end ? formatDate(end, 'HH:mm') : ''}
          {host ? ` · ${host}` : ''}
        </p>
      </div>
      <Button size="sm" variant="soft" onClick={() => navigate(`/reuniones/${meeting.id}/sala`)}>
        Unirse
      </Button>
      <div className="relative" onMouseLeave={() => setMenu(false)}>
        <button
          type="button"
          aria-label="Más opciones"
          className="rounded-lg p-1.5 text-muted hover:bg-border/50"
          onClick={() => setMenu((v) => !v)}
        >
          <MoreHorizontal size={18} />
        </button>
        {menu && (
          <div
            role="menu"
            className="absolute right-0 top-full z-10 w-56 rounded-xl border border-border bg-surface p-1 shadow-lg"
          >
            <button
              type="button"
              role="menuitem"
              className="block w-full rounded-lg px-3 py-2 text-left text-sm hover:bg-border/50"
              onClick={() => {
                setMenu(false);
                void copyMeetingLink(client, meeting.id, meeting.invite_code, toast);
              }}
            >
              Copiar enlace de invitación
            </button>
            <button
              type="button"
              role="menuitem"
              className="block w-full rounded-lg px-3 py-2 text-left text-sm hover:bg-border/50"
              onClick={() => navigate(`/reuniones/${meeting.id}`)}
            >
              Ver detalles
            </button>
          </div>
        )}
      </div>
    </li>
  );
}
