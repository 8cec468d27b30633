// The lobby: preview, device choices, test sound, connection check and who is in the call.
import { useEffect, useRef, useState } from 'react';
import { Check, Mic, MicOff, Signal, Speaker, Video, VideoOff, Wifi, WifiOff } from 'lucide-react';
import type { Meeting, MeetingParticipant } from '@ui/meetings/src';
import { useBackend } from '@ui/foundation/src/backend/BackendProvider';
import { formatDate } from '@ui/foundation/src/format';
import { Alert, Avatar, Button, cx } from '@ui/foundation/src/kit';
import { usePeople } from '@ui/people/src';
import { saveCallPrefs, type CallPrefs } from '../prefs/callPrefs';
import { inMacShell, mentionsSettings, openPrivacySettings } from '../prefs/mediaErrors';
import { mediaCaps } from '../prefs/mediaOptions';
import { loadParticipants } from '../services/room';
import { DeviceSelect, LevelMeter } from './DeviceSelect';
import { useAudioLevel, useConnectionCheck, useMediaDevices, type ConnectionCheck } from './hooks';
import { makeTestTone } from './testTone';
import { usePreview } from './usePreview';

export const MAX_CHIPS = 12;
const TEST_SOUND_MS = 900;

interface PreJoinProps {
  meeting: Meeting;
  initialPrefs: CallPrefs;
  busy: boolean;
  error: string | null;
  onJoin: (prefs: CallPrefs) => void;
}

const QUALITY_WORDS = { good: 'buena', fair: 'aceptable', poor: 'lenta' } as const;

function ConnectionLine({ check }: { check: ConnectionCheck }) {
  const colour =
    check.state === 'good'
      ? 'text-emerald'
      : check.state === 'fair'
        ? 'text-warning'
        : check.state === 'checking'
          ? 'opacity-70'
          : 'text-danger';
  const text =
    check.state === 'checking'
      ? 'Comprobando conexión…'
      : check.state === 'offline'
        ? 'Sin conexión a internet'
        : `Conexión ${QUALITY_WORDS[check.state]} (${check.ms} ms)`;
  return (
    <p
      className={cx('inline-flex items-center gap-2 text-sm', colour)}
      data-testid="connection-check"
      data-state={check.state}
    >
      {check.state === 'offline' ? <WifiOff size={15} aria-hidden /> : <Wifi size={15} aria-hidden />}
      {text}
    </p>
  );
}

function ParticipantChips({ rows }: { rows: MeetingParticipant[] }) {
  const { byId } = usePeople();
  const inCall = (r: MeetingParticipant) => r.joined_at !== null && r.left_at === null;
  const present = rows.filter(inCall).length;
  const listed = rows.filter((r) => r.invited || r.role !== 'participant');
  return (
    <>
      {present > 0 && (
        <p className="inline-flex items-center gap-2 text-sm">
          <Signal size={15} aria-hidden />
          {present} {present === 1 ? 'persona está' : 'personas están'} en la llamada
        </p>
      )}
      {listed.length > 0 && (
        <div className="flex flex-col gap-2">
          <p className="text-xs font-semibold opacity-80">Participantes ({listed.length})</p>
          <div className="flex flex-wrap gap-1.5">
            {listed.slice(0, MAX_CHIPS).map((r) => {
              const name = byId.get(r.user_id)?.full_name ?? '';
              return (
                <span
                  key={r.user_id}
                  title={name || undefined}
                  data-testid="participant-chip"
                  className="inline-flex items-center gap-1.5 rounded-full bg-white/10 py-0.5 pl-0.5 pr-2 text-xs"
                >
                  <Avatar name={name || 'Invitado'} size={22} />
                  {name.split(/\s+/)[0] || 'Invitado'}
                  {inCall(r) && <span className="h-1.5 w-1.5 rounded-full bg-emerald" aria-label="En la llamada" />}
                </span>
              );
            })}
            {listed.length > MAX_CHIPS && (
              <span data-testid="participant-chip" className="rounded-full bg-white/10 px-2 py-0.5 text-xs">
                +{listed.length - MAX_CHIPS}
              </span>
            )}
          </div>
        </div>
      )}
    </>
  );
}

function RoundToggle({
  on,
  onClick,
  onLabel,
  offLabel,
  icon,
  offIcon,
}: {
  on: boolean;
  onClick: () => void;
  onLabel: string;
  offLabel: string;
  icon: React.ReactNode;
  offIcon: React.ReactNode;
}) {
  const label = on ? onLabel : offLabel;
  return (
    <button
      type="button"
      aria-label={label}
      title={label}
      aria-pressed={on}
      onClick={onClick}
      className={cx(
        'inline-flex h-12 w-12 items-center justify-center rounded-full',
        on ? 'bg-chrome-2/90 text-chrome-text' : 'bg-danger text-white',
      )}
    >
      {on ? icon : offIcon}
    </button>
  );
}

export function PreJoin({ meeting, initialPrefs, busy, error, onJoin }: PreJoinProps) {
  const client = useBackend();
  const [prefs, setPrefs] = useState<CallPrefs>(initialPrefs);
  const { stream, error: previewError, release } = usePreview(prefs);
  const devices = useMediaDevices();
  const check = useConnectionCheck(client);
  const [rows, setRows] = useState<MeetingParticipant[]>([]);
  const [testing, setTesting] = useState(false);
  const video = useRef<HTMLVideoElement>(null);
  const audioTrack = prefs.audio ? (stream?.getAudioTracks()[0] ?? null) : null;
  const level = useAudioLevel(audioTrack);
  const videoTrack = stream?.getVideoTracks()[0] ?? null;
  const settings = videoTrack?.getSettings?.();

  useEffect(() => {
    let open = true;
    loadParticipants(client, meeting.id).then(
      (r) => open && setRows(r),
      () => open && setRows([]),
    );
    return () => {
      open = false;
    };
  }, [client, meeting.id]);

  useEffect(() => {
    if (video.current) video.current.srcObject = videoTrack ? stream : null;
  }, [stream, videoTrack]);

  const change = (patch: Partial<CallPrefs>) => {
    setPrefs((p) => ({ ...p, ...patch }));
    saveCallPrefs(patch);
  };
  const chooseDevice = (field: 'audioIn' | 'videoIn' | 'audioOut', value: string) => {
    setPrefs((p) => {
      const next = { ...p };
      if (value) next[field] = value;
      else delete next[field];
      return next;
    });
    saveCallPrefs({ [field]: value || undefined });
  };

  const playTest = () => {
    setTesting(true);
    setTimeout(() => setTesting(false), TEST_SOUND_MS);
    try {
      const url = makeTestTone();
      const player = new Audio(url);
      player.onended = () => URL.revokeObjectURL(url);
      const sink =
        prefs.audioOut && mediaCaps.outputSelection
          ? (player as HTMLAudioElement & { setSinkId: (id: string) => Promise<void> }).setSinkId(prefs.audioOut)
          : Promise.resolve();
      // A test sound that cannot use the chosen output plays on the default one, and one that cannot
      // play at all is simply not heard: the user sees the meter and can try again.
      void sink
        .catch(() => {})
        .then(() => player.play())
        .catch(() => {});
    } catch {
      // No sound: nothing to tell.
    }
  };

  const join = () => {
    release();
    onJoin(prefs);
  };

  const cameraError = previewError?.kind === 'camera' ? previewError.message : null;
  const micHint = !prefs.audio
    ? 'Micrófono silenciado'
    : previewError?.kind === 'microphone'
      ? previewError.message
      : level > 0.08
        ? 'Te escuchamos bien'
        : 'Habla para probarlo';

  return (
    <div className="h-full overflow-y-auto bg-chrome text-chrome-text" data-testid="lobby">
      <div className="mx-auto grid max-w-5xl gap-8 p-8 md:grid-cols-[3fr_2fr]">
        <div className="flex flex-col gap-4">
          <div className="relative aspect-video overflow-hidden rounded-2xl bg-black/40">
            {prefs.video && videoTrack ? (
              <video
                ref={video}
                autoPlay
                muted
                playsInline
                className="h-full w-full -scale-x-100 object-cover"
                data-testid="preview-video"
              />
            ) : (
              <div className="flex h-full flex-col items-center justify-center gap-2 p-6 text-center text-sm opacity-85">
                <VideoOff size={28} aria-hidden />
                <p>{cameraError ?? (prefs.video ? 'Iniciando cámara…' : 'Cámara apagada')}</p>
                {cameraError && inMacShell() && mentionsSettings(cameraError) && (
                  <button
                    type="button"
                    className="font-semibold underline"
                    onClick={() => void openPrivacySettings('camera')}
                  >
                    Abrir Ajustes del Sistema
                  </button>
                )}
              </div>
            )}
            {prefs.video && settings?.height && (
              <span className="absolute left-3 top-3 rounded-md bg-black/60 px-2 py-0.5 text-xs">
                {settings.height}p · {Math.round(settings.frameRate ?? 0)} fps
              </span>
            )}
            <div className="absolute bottom-3 left-1/2 flex -translate-x-1/2 gap-3">
              <RoundToggle
                on={prefs.audio}
                onClick={() => change({ audio: !prefs.audio })}
                onLabel="Silenciar micrófono"
                offLabel="Activar micrófono"
                icon={<Mic size={18} />}
                offIcon={<MicOff size={18} />}
              />
              <RoundToggle
                on={prefs.video}
                onClick={() => change({ video: !prefs.video })}
                onLabel="Apagar cámara"
                offLabel="Encender cámara"
                icon={<Video size={18} />}
                offIcon={<VideoOff size={18} />}
              />
            </div>
          </div>
          <div className="grid gap-4 sm:grid-cols-3">
            <div className="flex flex-col gap-2">
              <DeviceSelect
                label="Micrófono"
                icon={<Mic size={14} />}
                devices={devices.filter((d) => d.kind === 'audioinput')}
                value={prefs.audioIn ?? ''}
                disabled={!prefs.audio}
                onChange={(v) => chooseDevice('audioIn', v)}
              />
              <LevelMeter level={prefs.audio ? level : 0} />
              <p className="text-xs opacity-75">{micHint}</p>
            </div>
            <DeviceSelect
              label="Cámara"
              icon={<Video size={14} />}
              devices={devices.filter((d) => d.kind === 'videoinput')}
              value={prefs.videoIn ?? ''}
              disabled={!prefs.video}
              onChange={(v) => chooseDevice('videoIn', v)}
            />
            <div className="flex flex-col gap-2">
              {mediaCaps.outputSelection ? (
                <DeviceSelect
                  label="Altavoz"
                  icon={<Speaker size={14} />}
                  devices={devices.filter((d) => d.kind === 'audiooutput')}
                  value={prefs.audioOut ?? ''}
                  onChange={(v) => chooseDevice('audioOut', v)}
                />
              ) : (
                <div className="text-xs">
                  <p className="inline-flex items-center gap-1.5 font-semibold">
                    <Speaker size={14} />
                    Altavoz
                  </p>
                  <p className="opacity-75">Se usa la salida de audio elegida en el sistema.</p>
                </div>
              )}
              <button
                type="button"
                onClick={playTest}
                className="inline-flex items-center gap-1 self-start text-xs font-semibold text-primary"
              >
                {testing ? (
                  <>
                    <Check size={13} aria-hidden /> Reproduciendo…
                  </>
                ) : (
                  'Probar sonido'
                )}
              </button>
            </div>
          </div>
        </div>
        <div className="flex flex-col gap-4">
          <p className="text-sm opacity-75">Vas a unirte a</p>
          <h1 className="text-2xl font-bold">{meeting.title}</h1>
          {meeting.scheduled_start && (
            <p className="text-sm opacity-80">
              {formatDate(meeting.scheduled_start, "EEEE d 'de' MMMM · HH:mm")}
              {meeting.scheduled_end && ` – ${formatDate(meeting.scheduled_end, 'HH:mm')}`}
            </p>
          )}
          <ConnectionLine check={check} />
          <ParticipantChips rows={rows} />
          <label className="flex items-start gap-2 text-sm">
            <input
              type="checkbox"
              className="mt-1"
              checked={prefs.hd}
              onChange={(e) => change({ hd: e.target.checked })}
            />
            <span>
              Enviar mi video en alta definición (1080p)
              <span className="block text-xs opacity-70">
                Más nitidez; usa más conexión. Se ajusta solo si la red no alcanza.
              </span>
            </span>
          </label>
          {error && <Alert>{error}</Alert>}
          <Button size="lg" className="w-full" loading={busy} disabled={check.state === 'offline'} onClick={join}>
            Unirme ahora
          </Button>
          <p className="text-xs opacity-70">Podrás cambiar cámara, micrófono y altavoz dentro de la llamada.</p>
        </div>
      </div>
    </div>
  );
}
