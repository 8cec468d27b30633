// The header of the open conversation: its icon or partner, title and subtitle, and the actions
// call, mute, members, settings and leave.
import { useNavigate } from 'react-router-dom';
import { Bell, BellOff, LogOut, Settings, Users, Video } from 'lucide-react';
import { useBackend } from '@ui/foundation/src/backend/BackendProvider';
import { friendlyError } from '@ui/foundation/src/backend/errors';
import { useFeedback } from '@ui/foundation/src/feedback';
import { IconButton } from '@ui/foundation/src/kit';
import { useOrg } from '@ui/frame/src/session/SessionProvider';
import { UserAvatar } from '@ui/people/src';
import { startConversationCall } from '../services/calls';
import { removeMember, setMuted } from '../services/conversations';
import type { Conversation } from '../types';
import { KindIcon } from './ConversationIcon';

export type ConversationDialog = 'members' | 'settings';

export interface ConversationHeaderProps {
  conv: Conversation;
  title: string;
  subtitle: string;
  partnerId: string | null;
  otherIds: string[];
  muted: boolean;
  isMember: boolean;
  moderator: boolean;
  onOpen: (dialog: ConversationDialog) => void;
  // After the user left the conversation, and after the mute flag was written.
  onLeft: () => void;
  onMuted: () => void;
}

export function ConversationHeader(props: ConversationHeaderProps) {
  const { conv, title, subtitle, partnerId, otherIds, muted, isMember, moderator, onOpen } = props;
  const client = useBackend();
  const navigate = useNavigate();
  const { org, session, can } = useOrg();
  const selfId = session?.user.id ?? '';
  const { toast, confirm } = useFeedback();

  const call = async () => {
    try {
      const meetingId = await startConversationCall(client, org.id, `Llamada: ${title}`, otherIds);
      navigate(`/reuniones/${meetingId}/sala`);
    } catch (error) {
      toast(friendlyError(error), 'danger');
    }
  };
  const toggleMute = async () => {
    try {
      await setMuted(client, conv.id, selfId, !muted);
      props.onMuted();
      toast(!muted ? 'Notificaciones silenciadas' : 'Notificaciones activadas');
    } catch (error) {
      toast(friendlyError(error), 'danger');
    }
  };
  const leave = async () => {
    const yes = await confirm({
      title: 'Salir de la conversación',
      confirmLabel: 'Salir',
      danger: true,
      text: 'Dejarás de recibir sus mensajes. Podrás volver si es un canal público o si te invitan.',
    });
    if (!yes) return;
    try {
      await removeMember(client, conv.id, selfId);
    } catch (error) {
      toast(friendlyError(error), 'danger');
      return;
    }
    props.onLeft();
  };

  return (
    <header className="flex items-center gap-3 border-b border-border bg-surface px-4 py-2.5">
      {conv.kind === 'dm' ? (
        <UserAvatar id={partnerId} size={34} showPresence />
      ) : (
        <span className="text-muted">
          <KindIcon kind={conv.kind} size={20} />
        </span>
      )}
      <div className="min-w-0 flex-1">
        <h2 className="truncate font-semibold">{title}</h2>
        {subtitle && <p className="truncate text-[12px] text-muted">{subtitle}</p>}
      </div>
      {can('meetings.create') && (
        <IconButton
          label="Iniciar videollamada"
          onClick={() => {
            void call();
          }}
        >
          <Video size={18} />
        </IconButton>
      )}
      {isMember && (
        <IconButton
          label={muted ? 'Activar notificaciones' : 'Silenciar'}
          onClick={() => {
            void toggleMute();
          }}
        >
          {muted ? <BellOff size={18} /> : <Bell size={18} />}
        </IconButton>
      )}
      {conv.kind !== 'dm' && (
        <IconButton label="Miembros" onClick={() => onOpen('members')}>
          <Users size={18} />
        </IconButton>
      )}
      {conv.kind !== 'dm' && moderator && (
        <IconButton label="Ajustes" onClick={() => onOpen('settings')}>
          <Settings size={18} />
        </IconButton>
      )}
      {conv.kind !== 'dm' && isMember && (
        <IconButton
          label="Salir de la conversación"
          onClick={() => {
            void leave();
          }}
        >
          <LogOut size={18} />
        </IconButton>
      )}
    </header>
  );
}
