// The lobby's camera and microphone preview: asked again whenever the choices change, and every
// stream of a superseded run stopped.
import { useEffect, useRef, useState } from 'react';
import type { CallPrefs } from '../prefs/callPrefs';
import { describeMediaError } from '../prefs/mediaErrors';
import { audioCaptureDefaults } from '../prefs/mediaOptions';

export interface PreviewError {
  kind: 'camera' | 'microphone';
  message: string;
}

const stopAll = (s: MediaStream | null) => s?.getTracks().forEach((t) => t.stop());

export function usePreview(prefs: Pick<CallPrefs, 'audio' | 'video' | 'audioIn' | 'videoIn'>) {
  const [stream, setStream] = useState<MediaStream | null>(null);
  const [error, setError] = useState<PreviewError | null>(null);
  const shown = useRef<MediaStream | null>(null);
  const { audio, video, audioIn, videoIn } = prefs;

  useEffect(() => {
    let superseded = false;
    const show = (s: MediaStream | null) => {
      if (superseded) {
        stopAll(s);
        return;
      }
      shown.current = s;
      setStream(s);
    };
    setError(null);
    if (!video && !audio) {
      show(null);
      return;
    }
    const media = typeof navigator === 'undefined' ? undefined : navigator.mediaDevices;
    const audioConstraints: MediaTrackConstraints | false = audio
      ? { ...audioCaptureDefaults, ...(audioIn ? { deviceId: { exact: audioIn } } : {}) }
      : false;
    const videoConstraints: MediaTrackConstraints | false = video
      ? {
          ...(videoIn ? { deviceId: { exact: videoIn } } : {}),
          width: { ideal: 1280 },
          height: { ideal: 720 },
          frameRate: { ideal: 30 },
        }
      : false;
    const ask = (c: MediaStreamConstraints) =>
      media?.getUserMedia
        ? media.getUserMedia(c)
        : Promise.reject(Object.assign(new Error('sin dispositivos'), { name: 'NotFoundError' }));
    ask({ audio: audioConstraints, video: videoConstraints }).then(show, (e: unknown) => {
      const name = (e as { name?: string })?.name ?? '';
      const kind =
        video && /NotReadable|NotFound|Overconstrained/i.test(name) ? 'camera' : !video ? 'microphone' : 'camera';
      if (!superseded) setError({ kind, message: describeMediaError(e, kind) });
      if (video && audio) ask({ audio: audioConstraints }).then(show, () => {});
    });
    return () => {
      superseded = true;
      stopAll(shown.current);
      shown.current = null;
    };
  }, [audio, video, audioIn, videoIn]);

  // Stops the preview at once (before joining, so the room can open the same devices).
  const release = () => {
    stopAll(shown.current);
    shown.current = null;
    setStream(null);
  };

  return { stream, error, release };
}
