// The details of one occurrence: time, attendees, the answer, the linked meeting, edit and delete.
import { useCallback, useEffect, useState } from 'react';
import { useNavigate } from 'react-router-dom';
import { Bell, Clock, MapPin, Pencil, Repeat, Trash2, Video } from 'lucide-react';
import { useBackend } from '@ui/foundation/src/backend/BackendProvider';
import { friendlyError } from '@ui/foundation/src/backend/errors';
import { useFeedback } from '@ui/foundation/src/feedback';
import { Button, Modal } from '@ui/foundation/src/kit';
import { useSections } from '@ui/frame/src/sections';
import { useOrg } from '@ui/frame/src/session/SessionProvider';
import { UserAvatar, usePeople } from '@ui/people/src';
import { capitalize, formatShortDate, occurrenceTimeText } from '../dates';
import { describeRecurrence } from '../recurrence';
import { reminderLabel } from '../reminders';
import { notifyCalendarChanged } from '../scheduler';
import {
  answerInvitation,
  cancelMeeting,
  deleteEvent,
  leaveEvent,
  loadDetails,
  loadEventMeeting,
  updateEvent,
  type EventMeeting,
} from '../services/calendar';
import { localTimeZone } from '../timezones';
import type { AttendeeResponse, EventOccurrence } from '../types';

export const RESPONSE_LABELS: Record<AttendeeResponse, { label: string; className: string }> = {
  pending: { label: 'Sin responder', className: 'text-muted' },
  accepted: { label: 'Asistirá', className: 'text-emerald' },
  declined: { label: 'No asistirá', className: 'text-danger' },
  tentative: { label: 'Quizás', className: 'text-muted' },
};

export type DeleteScope = 'this' | 'following' | 'all';

interface Props {
  occurrence: EventOccurrence;
  close: () => void;
  edit: (scope: 'this' | 'all') => void;
  changed: () => void;
}

export function EventDetails({ occurrence, close, edit, changed }: Props) {
  const client = useBackend();
  const { session, can } = useOrg();
  const { byId } = usePeople();
  const { toast, confirm } = useFeedback();
  const { MeetingGuestPanel } = useSections();
  const userId = session?.user.id ?? '';
  const ev = occurrence.event;
  const [attendees, setAttendees] = useState<{ user_id: string; response: AttendeeResponse }[]>([]);
  const [reminders, setReminders] = useState<number[]>([]);
  const [choice, setChoice] = useState<'edit' | 'delete' | null>(null);
  const [meeting, setMeeting] = useState<EventMeeting | null>(null);
  const navigate = useNavigate();

  const load = useCallback(async () => {
    const [d, m] = await Promise.all([
      loadDetails(client, ev.id, userId),
      ev.meeting_id ? loadEventMeeting(client, ev.meeting_id) : Promise.resolve(null),
    ]);
    setAttendees(d.attendees);
    setReminders(d.reminders);
    setMeeting(m);
  }, [client, ev.id, ev.meeting_id, userId]);
  useEffect(() => {
    void load();
  }, [load]);

  const mayManage = ev.created_by === userId || (ev.calendar === 'org' && can('calendar.org_manage'));
  const own = attendees.find((a) => a.user_id === userId);
  const sorted = [
    ...attendees.filter((a) => a.user_id === ev.created_by),
    ...attendees.filter((a) => a.user_id !== ev.created_by),
  ];

  const remove = async (scope: DeleteScope) => {
    if (scope === 'all') {
      const ok = await confirm({
        title: 'Eliminar evento',
        text: ev.meeting_id
          ? 'Se eliminará el evento y se cancelará su videollamada.'
          : 'Se eliminará el evento para todos los participantes.',
        confirmLabel: 'Eliminar',
        danger: true,
      });
      if (!ok) return;
    }
    try {
      if (scope === 'this')
        await updateEvent(client, ev.id, {
          exdates: [...(ev.exdates ?? []), new Date(occurrence.start).toISOString()],
        });
      else if (scope === 'following')
        await updateEvent(client, ev.id, { recurrence_until: new Date(occurrence.start - 1000).toISOString() });
      else {
        if (ev.meeting_id && meeting?.status === 'scheduled') await cancelMeeting(client, ev.meeting_id);
        await deleteEvent(client, ev.id);
      }
    } catch (e) {
      toast(friendlyError(e), 'danger');
      return;
    }
    toast('Evento eliminado', 'success');
    notifyCalendarChanged();
    changed();
    close();
  };

  const answer = async (response: AttendeeResponse) => {
    try {
      await answerInvitation(client, ev.id, userId, response);
    } catch (e) {
      toast(friendlyError(e), 'danger');
      return;
    }
    await load();
    changed();
  };

  const leave = async () => {
    try {
      await leaveEvent(client, ev.id, userId);
    } catch (e) {
      toast(friendlyError(e), 'danger');
      return;
    }
    toast('Ya no participas en este evento', 'success');
    changed();
    close();
  };

  return (
    <>
      <Modal
        open
        onClose={close}
        title={ev.calendar === 'org' ? 'Evento de la empresa' : 'Evento'}
        width={520}
        footer={
          <div className="flex w-full items-center gap-2">
            {mayManage && (
              <Button
                variant="danger"
                icon={<Trash2 size={15} />}
                onClick={() => (ev.rrule ? setChoice('delete') : void remove('all'))}
              >
                Eliminar
              </Button>
            )}
            {!mayManage && own && (
              <Button variant="secondary" onClick={() => void leave()}>
                Dejar de participar
              </Button>
            )}
            <span className="flex-1" />
            {mayManage && (
              <Button
                variant="secondary"
                icon={<Pencil size={15} />}
                onClick={() => (ev.rrule ? setChoice('edit') : edit('all'))}
              >
                Editar
              </Button>
            )}
            {ev.meeting_id && meeting && (meeting.status === 'scheduled' || meeting.status === 'live') && (
              <Button
                icon={<Video size={15} />}
                onClick={() => {
                  close();
                  navigate(`/reuniones/${ev.meeting_id}/sala`);
                }}
              >
                Unirse
              </Button>
            )}
          </div>
        }
      >
        <div className="flex flex-col gap-2 text-[14px]" data-testid="event-details">
          <h3 className="text-[20px] font-semibold" data-selectable>
            {capitalize(ev.title)}
          </h3>
          <p className="flex items-center gap-2">
            <Clock size={15} className="text-muted" />
            <span>{capitalize(occurrenceTimeText(occurrence))}</span>
            {ev.timezone !== localTimeZone() && <span className="text-muted">({ev.timezone.replace(/_/g, ' ')})</span>}
          </p>
          {ev.rrule && (
            <p className="flex items-center gap-2">
              <Repeat size={15} className="text-muted" />
              {describeRecurrence(ev.rrule)}
              {ev.recurrence_until ? `, hasta el ${formatShortDate(Date.parse(ev.recurrence_until))}` : ''}
            </p>
          )}
          {ev.location && (
            <p className="flex items-center gap-2">
              <MapPin size={15} className="text-muted" />
              {ev.location}
            </p>
          )}
          {ev.meeting_id && (
            <p className="flex items-center gap-2">
              <Video size={15} className="text-muted" />
              Videollamada de KAVIX
              {meeting?.status === 'cancelled' ? ' (cancelada)' : meeting?.status === 'ended' ? ' (finalizada)' : ''}
            </p>
          )}
          {reminders.length > 0 && (
            <p className="flex items-center gap-2">
              <Bell size={15} className="text-muted" />
              {reminders.map(reminderLabel).join(', ')}
            </p>
          )}
          {ev.description && (
            <p className="whitespace-pre-wrap" data-selectable>
              {ev.description}
            </p>
          )}
          {sorted.length > 0 && (
            <div className="mt-1">
              <p className="mb-1 text-[13px] font-semibold">{sorted.length} participante(s)</p>
              {sorted.map((a) => (
                <div key={a.user_id} className="flex items-center gap-2 py-1" data-attendee={a.user_id}>
                  <UserAvatar id={a.user_id} size={26} />
                  <span className="flex-1">
                    {byId.get(a.user_id)?.full_name || 'Usuario'}
                    {a.user_id === ev.created_by ? ' · organizador' : ''}
                  </span>
                  <span className={RESPONSE_LABELS[a.response].className}>{RESPONSE_LABELS[a.response].label}</span>
                </div>
              ))}
            </div>
          )}
          {ev.meeting_id && meeting?.admin && (meeting.status === 'scheduled' || meeting.status === 'live') && (
            <div className="mt-1" data-testid="event-guests">
              <p className="mb-1 text-[13px] font-semibold">Invitar participantes externos</p>
              <MeetingGuestPanel meetingId={ev.meeting_id} title={ev.title} />
            </div>
          )}
          {own && ev.created_by !== userId && (
            <div className="mt-1 flex items-center gap-2">
              <span className="font-medium">¿Asistirás?</span>
              {(
                [
                  ['accepted', 'Sí'],
                  ['tentative', 'Quizás'],
                  ['declined', 'No'],
                ] as const
              ).map(([r, label]) => (
                <Button
                  key={r}
                  size="sm"
                  variant={own.response === r ? 'primary' : 'secondary'}
                  onClick={() => void answer(r)}
                >
                  {label}
                </Button>
              ))}
            </div>
          )}
        </div>
      </Modal>
      <Modal
        open={choice !== null}
        onClose={() => setChoice(null)}
        width={420}
        title={choice === 'edit' ? 'Editar evento periódico' : 'Eliminar evento periódico'}
      >
        <div className="flex flex-col gap-2">
          {choice === 'edit' ? (
            <>
              <Button
                variant="secondary"
                onClick={() => {
                  setChoice(null);
                  edit('this');
                }}
              >
                Sólo este evento
              </Button>
              <Button
                variant="secondary"
                onClick={() => {
                  setChoice(null);
                  edit('all');
                }}
              >
                Todos los eventos de la serie
              </Button>
            </>
          ) : (
            <>
              <Button variant="secondary" onClick={() => void remove('this')}>
                Sólo este evento
              </Button>
              <Button variant="secondary" onClick={() => void remove('following')}>
                Este y los siguientes
              </Button>
              <Button variant="danger" onClick={() => void remove('all')}>
                Todos los eventos
              </Button>
            </>
          )}
        </div>
      </Modal>
    </>
  );
}
