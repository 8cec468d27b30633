// The meeting room page: the meeting row, the lobby, the grant, the connection and the call.
import { useCallback, useEffect, useMemo, useRef, useState, type ComponentType } from 'react';
import { useNavigate, useParams, useSearchParams } from 'react-router-dom';
import { RoomContext } from '@livekit/components-react';
import '@livekit/components-styles';
import type { Room } from 'livekit-client';
import { MeetingAccessError, joinMeeting, type Meeting, type MeetingGrant } from '@ui/meetings/src';
import { useBackend } from '@ui/foundation/src/backend/BackendProvider';
import { Alert, Button, Spinner } from '@ui/foundation/src/kit';
import { useOrg } from '@ui/frame/src/session/SessionProvider';
import { CallView, type CallViewProps } from './call/CallView';
import { CallErrorBoundary, CallFailure, ConnectingScreen } from './call/screens';
import { createMediaRoom, useRoomAttempt, type CallFailureKind, type RoomFactory } from './call/useRoomAttempt';
import { loadCallPrefs, type CallPrefs } from './prefs/callPrefs';
import { buildRoomOptions } from './prefs/mediaOptions';
import { PreJoin } from './lobby/PreJoin';
import { loadMeeting } from './services/room';

export const JOIN_FAILED = 'No se pudo entrar a la reunión.';

interface PageProps {
  meetingId: string;
  orgId: string;
  createRoom?: RoomFactory;
  callView?: ComponentType<CallViewProps>;
}

export function MeetingRoomPage({
  meetingId,
  orgId,
  createRoom = createMediaRoom,
  callView: Call = CallView,
}: PageProps) {
  const client = useBackend();
  const navigate = useNavigate();
  const [search] = useSearchParams();
  const audioOnly = search.get('audio') === '1';

  const [meeting, setMeeting] = useState<Meeting | null | undefined>(undefined);
  const [grant, setGrant] = useState<MeetingGrant | null>(null);
  const [busy, setBusy] = useState(false);
  const [joinError, setJoinError] = useState<string | null>(null);
  const [failure, setFailure] = useState<CallFailureKind | null>(null);
  const [attempt, setAttempt] = useState(0);
  const [prefs, setPrefs] = useState<CallPrefs>(loadCallPrefs);
  const prefsRef = useRef(prefs);
  prefsRef.current = prefs;
  const options = useMemo(() => buildRoomOptions(prefs), [prefs]);
  const optionsRef = useRef(options);
  optionsRef.current = options;
  const leaving = useRef(false);

  useEffect(() => {
    let open = true;
    setMeeting(undefined);
    loadMeeting(client, meetingId, orgId).then(
      (m) => open && setMeeting(m),
      () => open && setMeeting(null),
    );
    return () => {
      open = false;
    };
  }, [client, meetingId, orgId]);

  const { room, connected } = useRoomAttempt({
    grant,
    attempt,
    failure,
    setFailure,
    prefs: prefsRef,
    options: optionsRef,
    createRoom,
  });

  const joinCall = useCallback(
    async (given: CallPrefs, isRetry = false) => {
      setBusy(true);
      setJoinError(null);
      setPrefs(given);
      prefsRef.current = given;
      optionsRef.current = buildRoomOptions(given);
      try {
        const answer = await joinMeeting(client, meetingId);
        leaving.current = false;
        setFailure(null);
        setAttempt((a) => a + 1);
        setGrant(answer);
      } catch (e) {
        setJoinError(e instanceof MeetingAccessError ? e.message : JOIN_FAILED);
        if (isRetry) setFailure('failed');
      } finally {
        setBusy(false);
      }
    },
    [client, meetingId],
  );

  const leaveCall = useCallback(
    (toDetail = false) => {
      setGrant(null);
      navigate(toDetail ? `/reuniones/${meetingId}` : '/reuniones', { replace: true });
    },
    [navigate, meetingId],
  );
  const onLost = useCallback(() => setFailure('lost'), []);
  const retry = () => void joinCall(prefsRef.current, true);

  if (meeting === undefined)
    return (
      <div className="flex h-full items-center justify-center bg-chrome text-chrome-text" data-testid="room-loading">
        <Spinner size={28} />
      </div>
    );
  if (meeting === null)
    return (
      <div className="p-8">
        <Alert>La reunión no existe o no tienes acceso.</Alert>
      </div>
    );
  if (meeting.status === 'ended' || meeting.status === 'cancelled')
    return (
      <div className="flex h-full flex-col items-center justify-center gap-4 bg-chrome text-chrome-text">
        <p className="text-lg font-semibold">
          {meeting.status === 'ended' ? 'Esta reunión ya finalizó' : 'Esta reunión fue cancelada'}
        </p>
        <Button variant="secondary" onClick={() => navigate('/reuniones')}>
          Volver a reuniones
        </Button>
      </div>
    );
  if (!grant)
    return (
      <PreJoin
        meeting={meeting}
        initialPrefs={audioOnly ? { ...prefs, video: false } : prefs}
        busy={busy}
        error={joinError}
        onJoin={(p) => void joinCall(p)}
      />
    );
  if (failure)
    return (
      <CallFailure kind={failure} joinError={joinError} busy={busy} onRetry={retry} onLeave={() => leaveCall(false)} />
    );
  return (
    <CallErrorBoundary
      busy={busy}
      onRetry={retry}
      onLeave={() => leaveCall(false)}
      onFault={() => void room?.disconnect()}
    >
      {room && (
        <RoomContext.Provider value={room as Room}>
          {connected ? (
            <Call
              room={room as Room}
              meeting={meeting}
              grant={grant}
              leaving={leaving}
              onLeave={leaveCall}
              onLost={onLost}
            />
          ) : (
            <ConnectingScreen title={meeting.title} />
          )}
        </RoomContext.Provider>
      )}
    </CallErrorBoundary>
  );
}

// The route's element.
export function MeetingRoom() {
  const { id = '' } = useParams();
  const { org } = useOrg();
  return <MeetingRoomPage key={`${org.id}:${id}`} meetingId={id} orgId={org.id} />;
}

export default MeetingRoom;
