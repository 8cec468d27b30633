// The connected call: header, reconnect band, stage, side panel, control bar and the audio of the others.
import { useState, type ReactNode } from 'react';
import {
  RoomAudioRenderer,
  useConnectionState,
  useLocalParticipant,
  useParticipants,
  useTracks,
} from '@livekit/components-react';
import { ConnectionState, Track, type Room } from 'livekit-client';
import { Activity, LogOut, MessageSquare, MicOff, Monitor, Settings, UserPlus, Users, WifiOff, X } from 'lucide-react';
import type { Meeting, MeetingGrant } from '@ui/meetings/src';
import { useBackend } from '@ui/foundation/src/backend/BackendProvider';
import { cx } from '@ui/foundation/src/kit';
import { modKeyLabel } from '@ui/foundation/src/platform';
import { CameraToggle, MicToggle } from '../controls/MediaToggles';
import { ScreenShareControl } from '../controls/ScreenShareControl';
import { DevicesPanel } from '../lobby/DevicesPanel';
import { ConnectionBars, LayoutToggle, StageLayout, type StageMode } from '../stage';
import { ChatPanel, EndForAllButton, ParticipantsPanel, useChatUnread, useWaitingGuests } from '../incall';
import { QualityPanel } from '../quality';
import { CopyLinkButton, GuestsPanel } from './guests';
import { useCallLifecycle } from './useCallLifecycle';

export type CallPanel = 'chat' | 'people' | 'devices' | 'guests' | 'quality';

export interface CallViewProps {
  room: Room;
  meeting: Meeting;
  grant: MeetingGrant;
  leaving: { current: boolean };
  onLeave: (toDetail: boolean) => void;
  onLost: () => void;
}

export function PanelButton({
  active,
  label,
  badge = 0,
  onClick,
  children,
}: {
  active: boolean;
  label: string;
  badge?: number;
  onClick: () => void;
  children: ReactNode;
}) {
  return (
    <button
      type="button"
      aria-label={label}
      aria-pressed={active}
      title={label}
      onClick={onClick}
      className={cx(
        'relative inline-flex h-11 w-11 items-center justify-center rounded-full transition-colors',
        active ? 'bg-primary text-white' : 'bg-chrome-2 text-chrome-text hover:bg-white/10',
      )}
    >
      {children}
      {badge !== 0 && (
        <span
          data-testid="panel-badge"
          className="absolute -right-1 -top-1 min-w-5 rounded-full bg-danger px-1 text-[11px] font-bold leading-5 text-white"
        >
          {badge}
        </span>
      )}
    </button>
  );
}

export function CallView({ room, meeting, grant, leaving, onLeave, onLost }: CallViewProps) {
  const client = useBackend();
  const [panel, setPanel] = useState<CallPanel | null>(null);
  const [mode, setMode] = useState<StageMode>('grid');
  useCallLifecycle({ room, client, meetingId: meeting.id, leaving, onLeave, onLost });
  const participants = useParticipants();
  const state = useConnectionState();
  const { localParticipant, isMicrophoneEnabled } = useLocalParticipant();
  const shares = useTracks([{ source: Track.Source.ScreenShare, withPlaceholder: false }], { onlySubscribed: false });
  const presenter = shares.find((t) => !t.participant.isLocal)?.participant;
  const unread = useChatUnread(panel === 'chat');
  const waiting = useWaitingGuests(meeting.id, grant.is_host);
  const toggle = (p: CallPanel) => setPanel((open) => (open === p ? null : p));

  const leave = async () => {
    leaving.current = true;
    await room.disconnect();
    onLeave(false);
  };

  const titles: Record<CallPanel, string> = {
    chat: 'Chat de la llamada',
    people: `Participantes (${participants.length})`,
    devices: 'Audio y video',
    guests: 'Invitados externos',
    quality: 'Calidad de la llamada',
  };

  return (
    <div data-testid="call-view" className="flex h-full flex-col bg-chrome text-chrome-text" data-lk-theme="default">
      <header className="flex h-12 shrink-0 items-center gap-3 border-b border-white/10 px-4 text-sm">
        <span className="h-2 w-2 rounded-full bg-danger" aria-hidden />
        <span className="truncate font-semibold">{grant.title}</span>
        <span data-testid="call-headcount" className="opacity-75">
          {participants.length} en la llamada
        </span>
        {presenter && (
          <span className="inline-flex items-center gap-1 rounded-full bg-white/10 px-2 py-0.5 text-xs">
            <Monitor size={13} aria-hidden />
            {presenter.name || presenter.identity} está presentando
          </span>
        )}
        <span className="ml-auto inline-flex items-center gap-2 text-xs" title="Calidad de tu conexión">
          Tu conexión
          <ConnectionBars participant={localParticipant} />
        </span>
        <CopyLinkButton meeting={meeting} />
      </header>

      {(state === ConnectionState.Reconnecting || state === ConnectionState.SignalReconnecting) && (
        <div role="status" className="flex items-center gap-2 bg-warning/20 px-4 py-2 text-sm text-warning">
          <WifiOff size={16} aria-hidden />
          Se interrumpió tu conexión. Reconectando… La llamada sigue para los demás.
        </div>
      )}

      <div className="flex min-h-0 flex-1">
        <main className="relative min-w-0 flex-1 p-2">
          <StageLayout mode={mode} />
          {!isMicrophoneEnabled && state === ConnectionState.Connected && (
            <button
              type="button"
              // A microphone that fails to start is reported by the room's media-device error (useRoomAttempt).
              onClick={() => void localParticipant.setMicrophoneEnabled(true).catch(() => {})}
              className="absolute bottom-4 left-1/2 z-10 inline-flex -translate-x-1/2 items-center gap-2 rounded-full bg-chrome-2/95 px-4 py-2 text-sm shadow-lg"
            >
              <MicOff size={16} className="text-danger" aria-hidden />
              Estás silenciado · {modKeyLabel}⇧A para hablar
            </button>
          )}
        </main>
        {panel && (
          <aside
            className="flex w-80 shrink-0 flex-col border-l border-white/10 bg-chrome-2"
            aria-label={titles[panel]}
          >
            <div className="flex h-12 items-center justify-between px-4">
              <h2 className="text-sm font-semibold">{titles[panel]}</h2>
              <button
                type="button"
                aria-label="Cerrar panel"
                title="Cerrar panel"
                onClick={() => setPanel(null)}
                className="rounded-md p-1 hover:bg-white/10"
              >
                <X size={16} />
              </button>
            </div>
            <div className="min-h-0 flex-1 overflow-y-auto">
              {panel === 'chat' && <ChatPanel />}
              {panel === 'people' && <ParticipantsPanel meetingId={meeting.id} isHost={grant.is_host} />}
              {panel === 'devices' && <DevicesPanel />}
              {panel === 'guests' && <GuestsPanel meeting={meeting} />}
              {panel === 'quality' && <QualityPanel />}
            </div>
          </aside>
        )}
      </div>

      <footer className="flex h-[72px] shrink-0 items-center justify-between gap-3 border-t border-white/10 px-4">
        <div className="flex items-center gap-2">
          <LayoutToggle mode={mode} onChange={setMode} />
          <PanelButton active={panel === 'quality'} label="Calidad de la llamada" onClick={() => toggle('quality')}>
            <Activity size={18} />
          </PanelButton>
        </div>
        <div className="flex items-center gap-2">
          <MicToggle />
          <CameraToggle />
          <ScreenShareControl />
          <PanelButton active={panel === 'devices'} label="Audio y video" onClick={() => toggle('devices')}>
            <Settings size={18} />
          </PanelButton>
          <span className="mx-1 h-8 w-px bg-white/15" aria-hidden />
          <button
            type="button"
            onClick={() => void leave()}
            className="inline-flex h-11 items-center gap-2 rounded-full bg-danger px-5 text-sm font-semibold text-white hover:bg-danger/90"
          >
            <LogOut size={16} aria-hidden />
            Salir
          </button>
          {grant.is_host && (
            <EndForAllButton
              meetingId={meeting.id}
              onBeforeDisconnect={() => {
                leaving.current = true;
              }}
              onEnded={() => onLeave(true)}
              onFailed={() => {
                leaving.current = false;
              }}
            />
          )}
        </div>
        <div className="flex items-center gap-2">
          {grant.is_host && (
            <PanelButton
              active={panel === 'guests'}
              label="Invitados externos"
              badge={waiting}
              onClick={() => toggle('guests')}
            >
              <UserPlus size={18} />
            </PanelButton>
          )}
          <PanelButton
            active={panel === 'people'}
            label="Participantes"
            badge={participants.length > 1 ? participants.length : 0}
            onClick={() => toggle('people')}
          >
            <Users size={18} />
          </PanelButton>
          <PanelButton
            active={panel === 'chat'}
            label="Chat"
            badge={panel === 'chat' ? 0 : unread}
            onClick={() => toggle('chat')}
          >
            <MessageSquare size={18} />
          </PanelButton>
        </div>
      </footer>
      <RoomAudioRenderer />
    </div>
  );
}
