// The microphone and camera controls of the control bar, on the media components' track toggle.
import { useTrackToggle } from '@livekit/components-react';
import { Track } from 'livekit-client';
import { Mic, MicOff, Video, VideoOff } from 'lucide-react';
import { modKeyLabel } from '@ui/foundation/src/platform';
import { useDeviceErrorToast } from '../prefs/mediaErrors';
import { ControlButton } from './ControlButton';

export function MicToggle() {
  const report = useDeviceErrorToast();
  const { enabled, pending, toggle } = useTrackToggle({
    source: Track.Source.Microphone,
    onDeviceError: (e) => report(e, 'microphone'),
  });
  return (
    <ControlButton
      on={enabled}
      danger
      pending={pending}
      onClick={() => void toggle()}
      label={enabled ? 'Silenciar micrófono' : 'Activar micrófono'}
      shortcut={`${modKeyLabel}⇧A`}
      icon={<Mic size={18} />}
      offIcon={<MicOff size={18} />}
    />
  );
}

export function CameraToggle() {
  const report = useDeviceErrorToast();
  const { enabled, pending, toggle } = useTrackToggle({
    source: Track.Source.Camera,
    onDeviceError: (e) => report(e, 'camera'),
  });
  return (
    <ControlButton
      on={enabled}
      pending={pending}
      onClick={() => void toggle()}
      label={enabled ? 'Apagar cámara' : 'Encender cámara'}
      shortcut={`${modKeyLabel}⇧V`}
      icon={<Video size={18} />}
      offIcon={<VideoOff size={18} />}
    />
  );
}
