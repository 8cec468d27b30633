// The lobby's live readings: the system's devices, a microphone level and the connection check.
import { useEffect, useState } from 'react';
import type { Backend } from '@ui/foundation/src/backend/service';
import { probeTokenFunction } from '../services/room';

export function useMediaDevices(): MediaDeviceInfo[] {
  const [devices, setDevices] = useState<MediaDeviceInfo[]>([]);
  useEffect(() => {
    const media = typeof navigator === 'undefined' ? undefined : navigator.mediaDevices;
    if (!media?.enumerateDevices) return;
    let open = true;
    const read = () =>
      media.enumerateDevices().then(
        (list) => open && setDevices(list),
        () => open && setDevices([]),
      );
    void read();
    media.addEventListener?.('devicechange', read);
    return () => {
      open = false;
      media.removeEventListener?.('devicechange', read);
    };
  }, []);
  return devices;
}

export const LEVEL_READ_MS = 60;

export function useAudioLevel(track: MediaStreamTrack | null | undefined): number {
  const [level, setLevel] = useState(0);
  useEffect(() => {
    setLevel(0);
    if (!track || track.readyState !== 'live' || typeof AudioContext === 'undefined') return;
    const context = new AudioContext();
    const source = context.createMediaStreamSource(new MediaStream([track]));
    const analyser = context.createAnalyser();
    analyser.fftSize = 512;
    source.connect(analyser);
    const samples = new Float32Array(512);
    let frame = 0;
    let last = 0;
    const tick = (now: number) => {
      frame = requestAnimationFrame(tick);
      if (now - last < LEVEL_READ_MS) return;
      last = now;
      analyser.getFloatTimeDomainData(samples);
      let sum = 0;
      for (const s of samples) sum += s * s;
      setLevel(Math.min(1, Math.sqrt(sum / samples.length) * 4));
    };
    frame = requestAnimationFrame(tick);
    return () => {
      cancelAnimationFrame(frame);
      source.disconnect();
      void context.close();
    };
  }, [track]);
  return level;
}

export type ConnectionCheck =
  { state: 'checking' } | { state: 'offline' } | { state: 'good' | 'fair' | 'poor'; ms: number };

// The quality of a set of probe times (null: the probe got no answer).
export function rateProbes(times: readonly (number | null)[]): ConnectionCheck {
  const ok = times.filter((t): t is number => t !== null).sort((a, b) => a - b);
  if (ok.length === 0) return { state: 'offline' };
  const ms = Math.round(ok[Math.floor(ok.length / 2)]!);
  return { state: ms < 200 ? 'good' : ms < 450 ? 'fair' : 'poor', ms };
}

export const PROBES = 3;

export function useConnectionCheck(client: Backend, probe = probeTokenFunction): ConnectionCheck {
  const [check, setCheck] = useState<ConnectionCheck>({ state: 'checking' });
  useEffect(() => {
    let run = 0;
    const start = async () => {
      const mine = ++run;
      if (typeof navigator !== 'undefined' && navigator.onLine === false) {
        setCheck({ state: 'offline' });
        return;
      }
      const times: (number | null)[] = [];
      for (let i = 0; i < PROBES; i++) times.push(await probe(client));
      if (mine === run) setCheck(rateProbes(times));
    };
    void start();
    const again = () => void start();
    window.addEventListener('online', again);
    window.addEventListener('offline', again);
    return () => {
      run = -1;
      window.removeEventListener('online', again);
      window.removeEventListener('offline', again);
    };
  }, [client, probe]);
  return check;
}
