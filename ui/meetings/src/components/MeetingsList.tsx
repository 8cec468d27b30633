// The company's meetings: the live and upcoming ones, the past ones, and joining by code.
import { useState } from 'react';
import { useNavigate } from 'react-router-dom';
import { CalendarPlus, Hash, Link2, Repeat, Video } from 'lucide-react';
import { useBackend } from '@ui/foundation/src/backend/BackendProvider';
import { friendlyError } from '@ui/foundation/src/backend/errors';
import { useFeedback } from '@ui/foundation/src/feedback';
import { formatDate } from '@ui/foundation/src/format';
import { Button, Card, EmptyState, IconButton, Spinner, cx } from '@ui/foundation/src/kit';
import { useOrg } from '@ui/frame/src/session/SessionProvider';
import { usePeople } from '@ui/people/src';
import { meetingWhen, splitMeetings } from '../list';
import { copyMeetingLink } from '../services/guests';
import { createInstantMeeting } from '../services/meetings';
import type { MeetingListItem } from '../types';
import { useMeetings } from '../useMeetings';
import { JoinByCodeDialog } from './JoinByCodeDialog';

type Tab = 'upcoming' | 'past';

// The company's meetings, upcoming and past, with join by code, scheduling and an instant meeting.
export function MeetingsList() {
  const client = useBackend();
  const { org, can } = useOrg();
  const { byId } = usePeople();
  const { toast } = useFeedback();
  const navigate = useNavigate();
  const { rows } = useMeetings();
  const [tab, setTab] = useState<Tab>('upcoming');
  const [joining, setJoining] = useState(false);
  const [starting, setStarting] = useState(false);

  // Split at each drawing, so that a meeting that ended since the load moves to the past.
  const split = rows ? splitMeetings(rows, Date.now()) : null;
  const shown = split ? (tab === 'upcoming' ? split.upcoming : split.past) : null;

  const startNow = async () => {
    setStarting(true);
    try {
      const id = await createInstantMeeting(client, org.id);
      navigate(`/reuniones/${id}/sala`);
    } catch (e) {
      toast(friendlyError(e), 'danger');
    } finally {
      setStarting(false);
    }
  };

  const line = (m: MeetingListItem) => {
    const when =
      m.status === 'cancelled'
        ? 'Cancelada'
        : m.status === 'ended'
          ? `Finalizó ${m.ended_at ? formatDate(m.ended_at, 'd MMM HH:mm') : ''}`
          : meetingWhen(m, Date.now());
    return m.host_id ? `${when} · ${byId.get(m.host_id)?.full_name ?? ''}` : when;
  };

  return (
    <div className="mx-auto flex w-full max-w-[880px] flex-col gap-4 p-6" data-testid="meetings-list">
      <div className="flex flex-wrap items-center gap-2">
        <h1 className="flex-1 text-[22px] font-semibold">Reuniones</h1>
        <Button variant="secondary" icon={<Hash size={15} />} onClick={() => setJoining(true)}>
          Unirse con código
        </Button>
        {can('meetings.create') && (
          <>
            <Button
              variant="secondary"
              icon={<CalendarPlus size={15} />}
              onClick={() => navigate('/calendario?nuevo=reunion')}
            >
              Programar
            </Button>
            <Button icon={<Video size={15} />} loading={starting} onClick={() => void startNow()}>
              Reunión ahora
            </Button>
          </>
        )}
      </div>
      <div className="flex gap-1" role="tablist">
        {(
          [
            ['upcoming', 'Próximas'],
            ['past', 'Anteriores'],
          ] as const
        ).map(([key, label]) => (
          <button
            key={key}
            type="button"
            role="tab"
            aria-selected={tab === key}
            onClick={() => setTab(key)}
            className={cx(
              'rounded-lg px-3 py-1.5 text-sm',
              tab === key ? 'bg-primary-soft font-semibold text-primary' : 'text-muted hover:bg-surface-2',
            )}
          >
            {label}
          </button>
        ))}
      </div>
      {!shown ? (
        <div className="flex justify-center py-10">
          <Spinner />
        </div>
      ) : shown.length === 0 ? (
        <EmptyState
          icon={<Video size={20} />}
          title={tab === 'upcoming' ? 'No hay reuniones próximas' : 'Aún no hay reuniones anteriores'}
        />
      ) : (
        <Card className="divide-y divide-border">
          {shown.map((m) => {
            const open = m.status === 'scheduled' || m.status === 'live';
            return (
              <div key={m.id} className="flex items-center gap-3 px-4 py-3" data-meeting={m.id}>
                <button
                  type="button"
                  className="min-w-0 flex-1 text-left"
                  onClick={() => navigate(`/reuniones/${m.id}`)}
                >
                  <span className="flex items-center gap-2 font-medium">
                    <span className="truncate">{m.title}</span>
                    {m.recurring && <Repeat size={14} aria-label="Periódica" className="shrink-0 text-muted" />}
                  </span>
                  <span
                    className={cx('block truncate text-[13px]', m.status === 'live' ? 'text-danger' : 'text-muted')}
                  >
                    {line(m)}
                  </span>
                </button>
                {open && (
                  <>
                    <IconButton
                      label="Copiar enlace"
                      onClick={() => void copyMeetingLink(client, m.id, m.invite_code, toast)}
                    >
                      <Link2 size={16} />
                    </IconButton>
                    <Button
                      size="sm"
                      variant={m.status === 'live' ? 'primary' : 'soft'}
                      icon={<Video size={14} />}
                      onClick={() => navigate(`/reuniones/${m.id}/sala`)}
                    >
                      Unirse
                    </Button>
                  </>
                )}
              </div>
            );
          })}
        </Card>
      )}
      <JoinByCodeDialog open={joining} close={() => setJoining(false)} />
    </div>
  );
}
