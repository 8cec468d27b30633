// The connection of one join attempt to the media server, and the watchdog that gives up on it.
import { useEffect, useRef, useState, type RefObject } from 'react';
import { Room, RoomEvent, type RoomOptions } from 'livekit-client';
import type { MeetingGrant } from '@ui/meetings/src';
import { useFeedback } from '@ui/foundation/src/feedback';
import type { CallPrefs } from '../prefs/callPrefs';
import { describeMediaError } from '../prefs/mediaErrors';
import { namedDeviceError } from './disconnect';

export const CONNECT_TIMEOUT_MS = 20_000;

export type CallFailureKind = 'timeout' | 'failed' | 'lost';

// The part of the media room the page uses; a test hands a small fake of it.
export type MediaRoom = Pick<Room, 'connect' | 'disconnect' | 'on' | 'off' | 'localParticipant' | 'state'>;
export type RoomFactory = (options: Partial<RoomOptions>) => MediaRoom;

export const createMediaRoom: RoomFactory = (options) => new Room(options);

interface AttemptArgs {
  grant: MeetingGrant | null;
  attempt: number;
  failure: CallFailureKind | null;
  setFailure: (f: CallFailureKind) => void;
  prefs: RefObject<CallPrefs>;
  options: RefObject<Partial<RoomOptions>>;
  createRoom: RoomFactory;
}

export function useRoomAttempt({ grant, attempt, failure, setFailure, prefs, options, createRoom }: AttemptArgs) {
  const { toast: showToast } = useFeedback();
  // Read at the time of a message, so that a new toast function never restarts a connection.
  const toastRef = useRef(showToast);
  toastRef.current = showToast;
  const [room, setRoom] = useState<MediaRoom | null>(null);
  const [connected, setConnected] = useState(false);
  // The attempt the watchdog gave up on: its connection, should it still open, is closed at once.
  const abandoned = useRef(-1);

  useEffect(() => {
    if (!grant) return;
    let alive = true;
    const toast: typeof showToast = (...a) => toastRef.current(...a);
    const r = createRoom(options.current);
    const onDeviceError = (e: Error) => {
      const { error, kind } = namedDeviceError(e);
      toast(describeMediaError(error, kind), 'danger');
    };
    r.on(RoomEvent.MediaDevicesError, onDeviceError);
    setRoom(r);
    setConnected(false);
    r.connect(grant.url, grant.token).then(
      () => {
        if (!alive) return;
        if (abandoned.current === attempt) {
          // Too late: the failure screen is up; nothing is published behind it.
          void r.disconnect();
          return;
        }
        setConnected(true);
        const { audio, video } = prefs.current;
        if (audio)
          r.localParticipant
            .setMicrophoneEnabled(true)
            .catch((e: unknown) => alive && toast(describeMediaError(e, 'microphone'), 'danger'));
        if (video)
          r.localParticipant
            .setCameraEnabled(true)
            .catch((e: unknown) => alive && toast(describeMediaError(e, 'camera'), 'danger'));
      },
      (e: unknown) => {
        console.warn('No se pudo conectar a la llamada:', e instanceof Error ? e.message : String(e));
        if (alive) setFailure('timeout');
      },
    );
    return () => {
      alive = false;
      r.off(RoomEvent.MediaDevicesError, onDeviceError);
      void r.disconnect();
      setRoom(null);
      setConnected(false);
    };
    // A new grant or attempt makes a new connection; the latest prefs and options are read from refs.
  }, [grant, attempt, createRoom, options, prefs, setFailure]);

  // The watchdog: no connection within the time limit is a failure.
  useEffect(() => {
    if (!grant || connected || failure) return;
    const timer = setTimeout(() => {
      abandoned.current = attempt;
      setFailure('timeout');
    }, CONNECT_TIMEOUT_MS);
    return () => clearTimeout(timer);
  }, [grant, connected, failure, attempt, setFailure]);

  // Any failure releases the devices and the connection at once.
  useEffect(() => {
    if (failure && room) void room.disconnect();
  }, [failure, room]);

  return { room, connected };
}
