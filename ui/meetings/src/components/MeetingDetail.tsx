// One meeting's detail: its state, participants, invitations, guests and cancellation.
import { useCallback, useEffect, useState } from 'react';
import { Link, useNavigate, useParams } from 'react-router-dom';
import { Copy, Link2, Video, XCircle } from 'lucide-react';
import { useBackend } from '@ui/foundation/src/backend/BackendProvider';
import { friendlyError } from '@ui/foundation/src/backend/errors';
import { useFeedback } from '@ui/foundation/src/feedback';
import { formatDate } from '@ui/foundation/src/format';
import { Alert, Button, Card, FormModal, Spinner } from '@ui/foundation/src/kit';
import { useOrg } from '@ui/frame/src/session/SessionProvider';
import { PeoplePicker, UserAvatar, usePeople } from '@ui/people/src';
import { copyMeetingLink } from '../services/guests';
import { endMeeting, meetingAppLink } from '../services/meetings';
import { cancelMeeting, inviteToMeeting, loadMeetingDetail, type MeetingDetailData } from '../services/pages';
import type { Meeting, MeetingParticipant } from '../types';
import { GuestPanel } from './GuestPanel';

const ROLE_LABELS: Partial<Record<MeetingParticipant['role'], string>> = { host: 'Anfitrión', cohost: 'Coanfitrión' };

function statusLine(m: Meeting): string {
  if (m.status === 'live') return 'En curso';
  if (m.status === 'cancelled') return 'Cancelada';
  if (m.status === 'ended') return 'Finalizada';
  return m.scheduled_start ? formatDate(m.scheduled_start, "EEEE d 'de' MMMM · HH:mm") : 'Programada';
}

// One meeting: its link, participants, invitations, guests and the administrators' actions.
export function MeetingDetail() {
  const { id = '' } = useParams();
  const client = useBackend();
  const { org, session } = useOrg();
  const { byId } = usePeople();
  const { toast, confirm } = useFeedback();
  const navigate = useNavigate();
  const [data, setData] = useState<MeetingDetailData | null>(null);
  const [inviting, setInviting] = useState(false);
  const userId = session?.user.id ?? '';

  const load = useCallback(async () => {
    const next = await loadMeetingDetail(client, id, org.id).catch((): MeetingDetailData => ({
      meeting: null,
      participants: [],
      admin: false,
    }));
    setData(next);
  }, [client, id, org.id]);
  useEffect(() => {
    setData(null);
    void load();
  }, [load]);

  if (!data) {
    return (
      <div className="flex justify-center py-10">
        <Spinner />
      </div>
    );
  }
  const m = data.meeting;
  if (!m) {
    return (
      <div className="mx-auto w-full max-w-[760px] p-6">
        <Alert>La reunión no existe o no tienes acceso.</Alert>
      </div>
    );
  }
  const open = m.status === 'scheduled' || m.status === 'live';
  const admin = data.admin;

  const cancel = async () => {
    const yes = await confirm({
      title: 'Cancelar reunión',
      text: 'Los invitados ya no podrán unirse.',
      confirmLabel: 'Cancelar reunión',
      danger: true,
    });
    if (!yes) return;
    try {
      await cancelMeeting(client, m.id);
      toast('Reunión cancelada');
      await load();
    } catch (e) {
      toast(friendlyError(e), 'danger');
    }
  };

  const finish = async () => {
    const yes = await confirm({
      title: 'Finalizar para todos',
      text: 'La llamada terminará para todos.',
      confirmLabel: 'Finalizar',
      danger: true,
    });
    if (!yes) return;
    try {
      await endMeeting(client, m.id);
      toast('Reunión finalizada');
      await load();
    } catch (e) {
      toast(friendlyError(e), 'danger');
    }
  };

  return (
    <div className="mx-auto flex w-full max-w-[760px] flex-col gap-4 p-6" data-testid="meeting-detail">
      <Link to="/reuniones" className="text-sm text-muted hover:text-text">
        ← Reuniones
      </Link>
      <Card className="flex flex-col gap-2 p-5">
        <h1 className="text-[22px] font-semibold" data-selectable>
          {m.title}
        </h1>
        <p className="text-sm">
          <span className={m.status === 'live' ? 'font-bold text-danger' : 'text-muted'}>{statusLine(m)}</span>
          {m.event_id ? <span className="text-muted"> · en el calendario</span> : null}
        </p>
        {m.description && (
          <p className="whitespace-pre-wrap text-sm" data-selectable>
            {m.description}
          </p>
        )}
        {open && (
          <div>
            <Button icon={<Video size={15} />} onClick={() => navigate(`/reuniones/${m.id}/sala`)}>
              Unirse
            </Button>
          </div>
        )}
      </Card>

      {open && (
        <Card className="flex items-center gap-3 p-4">
          <Link2 size={16} className="shrink-0 text-muted" aria-hidden />
          {admin ? (
            <span className="min-w-0 flex-1 text-sm">
              Enlace web de la reunión: se abre en el navegador, sin instalar nada
            </span>
          ) : (
            <code className="min-w-0 flex-1 truncate text-sm" data-selectable>
              {meetingAppLink(m.invite_code)}
            </code>
          )}
          <Button
            size="sm"
            variant="secondary"
            icon={<Copy size={14} />}
            onClick={() => void copyMeetingLink(client, m.id, m.invite_code, toast)}
          >
            Copiar enlace
          </Button>
        </Card>
      )}

      <Card className="flex flex-col gap-2 p-5">
        <div className="flex items-center">
          <h2 className="flex-1 text-[15px] font-semibold">Participantes ({data.participants.length})</h2>
          {admin && open && (
            <Button size="sm" variant="secondary" onClick={() => setInviting(true)}>
              Invitar
            </Button>
          )}
        </div>
        {data.participants.map((p) => (
          <div key={p.user_id} className="flex items-center gap-2 py-1" data-participant={p.user_id}>
            <UserAvatar id={p.user_id} size={28} />
            <span className="min-w-0 flex-1 truncate text-sm">
              {byId.get(p.user_id)?.full_name || 'Usuario'}
              {p.user_id === userId ? ' (tú)' : ''}
            </span>
            <span className="text-[13px] text-muted">
              {ROLE_LABELS[p.role] ?? (p.joined_at ? 'Se unió' : 'Invitado')}
            </span>
          </div>
        ))}
      </Card>

      {admin && open && (
        <>
          <Card className="flex flex-col gap-3 p-5">
            <h2 className="text-[15px] font-semibold">Invitar participantes externos</h2>
            <GuestPanel meetingId={m.id} title={m.title} />
          </Card>
          <div className="flex justify-end">
            {m.status === 'scheduled' ? (
              <Button variant="danger" icon={<XCircle size={15} />} onClick={() => void cancel()}>
                Cancelar reunión
              </Button>
            ) : (
              <Button variant="danger" onClick={() => void finish()}>
                Finalizar para todos
              </Button>
            )}
          </div>
        </>
      )}

      <InviteDialog
        open={inviting}
        close={() => setInviting(false)}
        meetingId={m.id}
        exclude={data.participants.map((p) => p.user_id)}
        invited={() => void load()}
      />
    </div>
  );
}

function InviteDialog({
  open,
  close,
  meetingId,
  exclude,
  invited,
}: {
  open: boolean;
  close: () => void;
  meetingId: string;
  exclude: string[];
  invited: () => void;
}) {
  const client = useBackend();
  const { toast } = useFeedback();
  const [chosen, setChosen] = useState<string[]>([]);

  // Each opening starts with an empty choice.
  useEffect(() => {
    if (open) setChosen([]);
  }, [open]);

  return (
    <FormModal
      open={open}
      onClose={close}
      title="Invitar a la reunión"
      width={480}
      submitLabel="Invitar"
      canSubmit={chosen.length > 0}
      onSubmit={() => inviteToMeeting(client, meetingId, chosen)}
      onDone={() => {
        toast('Invitaciones enviadas');
        close();
        invited();
      }}
    >
      <PeoplePicker value={chosen} onChange={setChosen} exclude={exclude} />
    </FormModal>
  );
}
