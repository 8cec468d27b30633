// What the call view keeps up while it is open: the in-call flag, the heartbeat and the session end,
// the room's events turned into toasts and screens, the unplugged-device fallback and the shortcuts.
import { useEffect, useRef } from 'react';
import { ConnectionState, Room, RoomEvent, type DisconnectReason, type Participant } from 'livekit-client';
import type { Backend } from '@ui/foundation/src/backend/service';
import { useFeedback } from '@ui/foundation/src/feedback';
import { isModKey } from '@ui/foundation/src/platform';
import { setInCall } from '@ui/people/src';
import { saveCallPrefs } from '../prefs/callPrefs';
import { shareToggle } from '../controls/ScreenShareControl';
import { sendHeartbeat, sendSessionLeft } from '../services/room';
import { disconnectOutcome } from './disconnect';
import type { MediaRoom } from './useRoomAttempt';

export const HEARTBEAT_MS = 60_000;
export const QUIET_MS = 5_000;

export type CallRoom = MediaRoom & Pick<Room, 'getActiveDevice' | 'switchActiveDevice'>;

interface LifecycleArgs {
  room: CallRoom;
  client: Backend;
  meetingId: string;
  leaving: { current: boolean };
  onLeave: (toDetail: boolean) => void;
  onLost: () => void;
  listDevices?: () => Promise<MediaDeviceInfo[]>;
}

const DEVICE_FALLBACKS = [
  { kind: 'audioinput', field: 'audioIn', text: 'Se desconectó el micrófono; usando el del sistema' },
  { kind: 'videoinput', field: 'videoIn', text: 'Se desconectó la cámara; usando la del sistema' },
] as const;

const defaultListDevices = () => navigator.mediaDevices.enumerateDevices();

export function useCallLifecycle({ room, client, meetingId, leaving, onLeave, onLost, listDevices }: LifecycleArgs) {
  const { toast } = useFeedback();
  const latest = useRef({ onLeave, onLost, toast, listDevices: listDevices ?? defaultListDevices });
  latest.current = { onLeave, onLost, toast, listDevices: listDevices ?? defaultListDevices };

  useEffect(() => {
    setInCall(true);
    return () => setInCall(false);
  }, []);

  // Heartbeat and session end.
  useEffect(() => {
    let sid = '';
    const beat = () => {
      const current = room.localParticipant.sid;
      if (room.state !== ConnectionState.Connected || !current) return;
      sid = current;
      sendHeartbeat(client, meetingId, current).catch((e: unknown) =>
        console.warn(
          'No se pudo enviar el latido de la llamada:',
          (e as { message?: string } | null)?.message ?? String(e),
        ),
      );
    };
    const unload = () => {
      if (sid) sendSessionLeft(client, meetingId, sid);
    };
    beat();
    room.on(RoomEvent.Connected, beat);
    room.on(RoomEvent.Reconnected, beat);
    const interval = setInterval(beat, HEARTBEAT_MS);
    window.addEventListener('beforeunload', unload);
    return () => {
      clearInterval(interval);
      room.off(RoomEvent.Connected, beat);
      room.off(RoomEvent.Reconnected, beat);
      window.removeEventListener('beforeunload', unload);
      unload();
    };
  }, [room, client, meetingId]);

  // Room events.
  useEffect(() => {
    let quietUntil = 0;
    const quiet = () => room.state !== ConnectionState.Connected || Date.now() < quietUntil;
    const name = (p: Participant) => p.name || 'Alguien';
    const onReconnecting = () => {
      quietUntil = Date.now() + QUIET_MS;
    };
    const onReconnected = () => {
      quietUntil = Date.now() + QUIET_MS;
      latest.current.toast('Conexión recuperada', 'info');
    };
    const onJoined = (p: Participant) => {
      if (!quiet()) latest.current.toast(`${name(p)} se unió`, 'info');
    };
    const onLeft = (p: Participant) => {
      if (!quiet()) latest.current.toast(`${name(p)} salió`, 'info');
    };
    const onDevicesChanged = async () => {
      let devices: MediaDeviceInfo[];
      try {
        devices = await latest.current.listDevices();
      } catch {
        return;
      }
      for (const { kind, field, text } of DEVICE_FALLBACKS) {
        const active = room.getActiveDevice(kind);
        if (!active || active === 'default' || devices.some((d) => d.kind === kind && d.deviceId === active)) continue;
        // The system's default device is always there; the toast below says what changed either way.
        room.switchActiveDevice(kind, 'default').catch(() => {});
        saveCallPrefs({ [field]: undefined });
        latest.current.toast(text, 'info');
      }
    };
    const onDisconnected = (reason?: DisconnectReason) => {
      const outcome = disconnectOutcome(reason, leaving.current);
      if (outcome.kind === 'lost') latest.current.onLost();
      if (outcome.kind === 'leave') {
        latest.current.toast(outcome.toast, outcome.tone);
        latest.current.onLeave(outcome.toDetail);
      }
    };
    const onDevices = () => void onDevicesChanged();
    room.on(RoomEvent.Reconnecting, onReconnecting);
    room.on(RoomEvent.Reconnected, onReconnected);
    room.on(RoomEvent.ParticipantConnected, onJoined);
    room.on(RoomEvent.ParticipantDisconnected, onLeft);
    room.on(RoomEvent.MediaDevicesChanged, onDevices);
    room.on(RoomEvent.Disconnected, onDisconnected);
    return () => {
      room.off(RoomEvent.Reconnecting, onReconnecting);
      room.off(RoomEvent.Reconnected, onReconnected);
      room.off(RoomEvent.ParticipantConnected, onJoined);
      room.off(RoomEvent.ParticipantDisconnected, onLeft);
      room.off(RoomEvent.MediaDevicesChanged, onDevices);
      room.off(RoomEvent.Disconnected, onDisconnected);
    };
  }, [room, leaving]);

  // Keyboard shortcuts: the modifier and Shift with A (microphone), V (camera), S (screen share).
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (!isModKey(e) || !e.shiftKey) return;
      const lp = room.localParticipant;
      switch (e.key.toLowerCase()) {
        // A device that fails to start is reported by the room's media-device error (useRoomAttempt).
        case 'a':
          lp.setMicrophoneEnabled(!lp.isMicrophoneEnabled).catch(() => {});
          break;
        case 'v':
          lp.setCameraEnabled(!lp.isCameraEnabled).catch(() => {});
          break;
        case 's':
          shareToggle.emit();
          break;
        default:
          return;
      }
      e.preventDefault();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [room]);
}
