// The in-call "Audio y video" panel: device choices bound to the connected room and the level meter.
import { useLocalParticipant, useMediaDeviceSelect } from '@livekit/components-react';
import { Mic, Speaker, Video } from 'lucide-react';
import type { ReactNode } from 'react';
import { useFeedback } from '@ui/foundation/src/feedback';
import { saveCallPrefs, type CallPrefs } from '../prefs/callPrefs';
import { describeMediaError } from '../prefs/mediaErrors';
import { mediaCaps } from '../prefs/mediaOptions';
import { DeviceSelect, LevelMeter, deviceEntries } from './DeviceSelect';
import { useAudioLevel } from './hooks';

interface LiveDeviceSelectProps {
  kind: MediaDeviceKind;
  label: string;
  icon: ReactNode;
  field: keyof Pick<CallPrefs, 'audioIn' | 'videoIn' | 'audioOut'>;
}

export function LiveDeviceSelect({ kind, label, icon, field }: LiveDeviceSelectProps) {
  const { toast } = useFeedback();
  const { devices, activeDeviceId, setActiveMediaDevice } = useMediaDeviceSelect({ kind, requestPermissions: false });
  const listed = deviceEntries(devices, label).some((e) => e.value !== '' && e.value === activeDeviceId);
  const change = async (value: string) => {
    const id = value || 'default';
    try {
      await setActiveMediaDevice(id, { exact: id !== 'default' });
      saveCallPrefs({ [field]: value || undefined });
    } catch (e) {
      toast(describeMediaError(e, kind === 'videoinput' ? 'camera' : 'microphone'), 'danger');
    }
  };
  return (
    <DeviceSelect
      label={label}
      icon={icon}
      devices={devices}
      value={listed ? activeDeviceId : ''}
      onChange={(v) => void change(v)}
    />
  );
}

export function DevicesPanel() {
  const { microphoneTrack, isMicrophoneEnabled } = useLocalParticipant();
  const live = microphoneTrack && !microphoneTrack.isMuted ? microphoneTrack.track?.mediaStreamTrack : null;
  const level = useAudioLevel(live);
  return (
    <div className="flex flex-col gap-4 p-4 text-sm">
      <div className="flex flex-col gap-2">
        <LiveDeviceSelect kind="audioinput" label="Micrófono" icon={<Mic size={14} />} field="audioIn" />
        <LevelMeter level={live ? level : 0} />
        <p className="text-xs opacity-75">
          {isMicrophoneEnabled ? 'Habla para ver el nivel.' : 'Activa el micrófono para probarlo.'}
        </p>
      </div>
      <LiveDeviceSelect kind="videoinput" label="Cámara" icon={<Video size={14} />} field="videoIn" />
      {mediaCaps.outputSelection ? (
        <LiveDeviceSelect kind="audiooutput" label="Altavoz" icon={<Speaker size={14} />} field="audioOut" />
      ) : (
        <p className="text-xs opacity-75">
          El altavoz es el elegido en el sistema (este equipo no permite cambiarlo desde la app).
        </p>
      )}
      <p className="text-xs opacity-75">
        Cancelación de eco, supresión de ruido y control automático de volumen activados. Si conectas o desconectas
        auriculares, KAVIX cambia de dispositivo sin cortar la llamada.
      </p>
    </div>
  );
}
