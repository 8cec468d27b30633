// What the room asks of the media client: capture, publishing and screen-share options, and what
// the running system can do.
import {
  AudioPresets,
  VideoPreset,
  type AudioCaptureOptions,
  type RoomOptions,
  type ScreenShareCaptureOptions,
  type TrackPublishOptions,
} from 'livekit-client';
import { isMac } from '@ui/foundation/src/platform';
import type { CallPrefs } from './callPrefs';

export const audioCaptureDefaults = {
  echoCancellation: true,
  noiseSuppression: true,
  autoGainControl: true,
  channelCount: 1,
  voiceIsolation: true,
} satisfies AudioCaptureOptions;

// width, height, maximum bitrate, frame rate
export const PRESETS = {
  h1080: new VideoPreset(1920, 1080, 3_000_000, 30),
  h720: new VideoPreset(1280, 720, 1_700_000, 30),
  h360: new VideoPreset(640, 360, 450_000, 20),
  h180: new VideoPreset(320, 180, 160_000, 20),
  screen1080: new VideoPreset(1920, 1080, 2_500_000, 15),
  screen720: new VideoPreset(1280, 720, 2_000_000, 30),
  screen360: new VideoPreset(640, 360, 200_000, 3),
} as const;

export function buildRoomOptions(prefs: CallPrefs): Partial<RoomOptions> {
  const camera = prefs.hd ? PRESETS.h1080 : PRESETS.h720;
  return {
    adaptiveStream: { pixelDensity: 'screen', pauseVideoInBackground: true },
    dynacast: true,
    disconnectOnPageLeave: true,
    audioCaptureDefaults: { ...audioCaptureDefaults, deviceId: prefs.audioIn },
    videoCaptureDefaults: {
      deviceId: prefs.videoIn,
      resolution: { width: camera.width, height: camera.height, frameRate: 30 },
    },
    ...(prefs.audioOut ? { audioOutput: { deviceId: prefs.audioOut } } : {}),
    publishDefaults: {
      simulcast: true,
      videoEncoding: { maxBitrate: camera.encoding.maxBitrate, maxFramerate: 30, priority: 'high' },
      videoSimulcastLayers: prefs.hd ? [PRESETS.h360, PRESETS.h720] : [PRESETS.h180, PRESETS.h360],
      degradationPreference: 'balanced',
      audioPreset: AudioPresets.music,
      dtx: true,
      red: true,
      backupCodec: false,
      stopMicTrackOnMute: true,
    },
  };
}

export type ShareMode = 'detail' | 'motion';

export interface ShareModeInfo {
  mode: ShareMode;
  label: string;
  hint: string;
  preset: VideoPreset;
  maxBitrate: number;
  degradation: RTCDegradationPreference;
}

// In menu order.
export const SHARE_MODES: readonly ShareModeInfo[] = [
  {
    mode: 'detail',
    label: 'Texto y documentos',
    hint: 'Máxima nitidez (1080p, 15 fps). Presentaciones, hojas de cálculo, código.',
    preset: PRESETS.screen1080,
    maxBitrate: 2_500_000,
    degradation: 'maintain-resolution',
  },
  {
    mode: 'motion',
    label: 'Video y movimiento',
    hint: 'Máxima fluidez (720p, 30 fps). Videos, animaciones, diseño.',
    preset: PRESETS.screen720,
    maxBitrate: 3_000_000,
    degradation: 'maintain-framerate',
  },
];

export function buildScreenShareOptions(
  mode: ShareMode,
  withSystemAudio: boolean,
): { capture: ScreenShareCaptureOptions; publish: TrackPublishOptions } {
  const info = SHARE_MODES.find((m) => m.mode === mode)!;
  const fps = info.preset.encoding.maxFramerate!;
  return {
    capture: {
      resolution: { width: info.preset.width, height: info.preset.height, frameRate: fps },
      contentHint: mode,
      selfBrowserSurface: 'exclude',
      surfaceSwitching: 'include',
      systemAudio: withSystemAudio ? 'include' : 'exclude',
      preferCurrentTab: false,
      audio: withSystemAudio
        ? {
            ...audioCaptureDefaults,
            echoCancellation: false,
            noiseSuppression: false,
            autoGainControl: false,
            channelCount: 2,
            restrictOwnAudio: true,
          }
        : false,
      ...(withSystemAudio ? { suppressLocalAudioPlayback: false } : {}),
    },
    publish: {
      screenShareEncoding: { maxBitrate: info.maxBitrate, maxFramerate: fps, priority: 'high' },
      degradationPreference: info.degradation,
      screenShareSimulcastLayers: [PRESETS.screen360],
    },
  };
}

export interface MediaCaps {
  screenShare: boolean;
  systemAudio: boolean;
  outputSelection: boolean;
}

export function readMediaCaps(): MediaCaps {
  const nav = typeof navigator === 'undefined' ? undefined : navigator;
  return {
    screenShare: typeof nav?.mediaDevices?.getDisplayMedia === 'function',
    systemAudio: /Chrome|Edg\//.test(nav?.userAgent ?? '') && !isMac,
    outputSelection: typeof HTMLMediaElement !== 'undefined' && 'setSinkId' in HTMLMediaElement.prototype,
  };
}

// Read once, when the module loads.
export const mediaCaps: MediaCaps = readMediaCaps();
