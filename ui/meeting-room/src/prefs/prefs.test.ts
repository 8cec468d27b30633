import { afterEach, describe, expect, test } from 'vitest';
import { CALL_PREFS_KEY, loadCallPrefs, saveCallPrefs } from './callPrefs';
import { buildRoomOptions, buildScreenShareOptions } from './mediaOptions';
import { describeMediaError, type MediaErrorKind } from './mediaErrors';

afterEach(() => localStorage.clear());

const stored = () => JSON.parse(localStorage.getItem(CALL_PREFS_KEY)!) as Record<string, unknown>;

describe('call preferences', () => {
  test.each([
    ['nothing stored', null],
    ['text that is not JSON', '{audio: fal'],
    ['JSON that is not an object', '[1,2]'],
  ])('%s gives audio and video on, HD off and no devices', (_, text) => {
    if (text !== null) localStorage.setItem(CALL_PREFS_KEY, text);
    expect(loadCallPrefs()).toEqual({ audio: true, video: true, hd: false });
  });

  test('stored fields are laid over the defaults; fields of the wrong type are ignored', () => {
    localStorage.setItem(CALL_PREFS_KEY, JSON.stringify({ video: false, hd: 'yes', audioIn: 'mic-2', videoIn: 7 }));
    expect(loadCallPrefs()).toEqual({ audio: true, video: false, hd: false, audioIn: 'mic-2' });
  });

  test('a save merges the patch into what is stored; a cleared device leaves the stored JSON', () => {
    saveCallPrefs({ audioIn: 'mic-1', videoIn: 'cam-1', hd: true });
    saveCallPrefs({ video: false });
    expect(stored()).toEqual({ audio: true, video: false, hd: true, audioIn: 'mic-1', videoIn: 'cam-1' });
    saveCallPrefs({ audioIn: undefined });
    expect(stored()).toEqual({ audio: true, video: false, hd: true, videoIn: 'cam-1' });
    expect('audioIn' in stored()).toBe(false);
  });

  test('corrupt stored preferences are overwritten at the next save', () => {
    localStorage.setItem(CALL_PREFS_KEY, 'no es json');
    saveCallPrefs({ audio: false });
    expect(stored()).toEqual({ audio: false, video: true, hd: false });
  });
});

describe('room options', () => {
  test.each([
    [
      false,
      1280,
      720,
      1_700_000,
      [
        [320, 180, 160_000, 20],
        [640, 360, 450_000, 20],
      ],
    ],
    [
      true,
      1920,
      1080,
      3_000_000,
      [
        [640, 360, 450_000, 20],
        [1280, 720, 1_700_000, 30],
      ],
    ],
  ])('HD %s: capture %i×%i, camera at most %i bps, simulcast layers', (hd, width, height, bitrate, layers) => {
    const o = buildRoomOptions({ audio: true, video: true, hd, videoIn: 'cam-9', audioIn: 'mic-9' });
    expect(o.videoCaptureDefaults).toEqual({ deviceId: 'cam-9', resolution: { width, height, frameRate: 30 } });
    expect(o.publishDefaults!.videoEncoding).toEqual({ maxBitrate: bitrate, maxFramerate: 30, priority: 'high' });
    expect(
      o.publishDefaults!.videoSimulcastLayers!.map((l) => [
        l.width,
        l.height,
        l.encoding.maxBitrate,
        l.encoding.maxFramerate,
      ]),
    ).toEqual(layers);
  });

  test('the rest of the options: adaptive stream, dynacast, audio capture and publishing', () => {
    const o = buildRoomOptions({ audio: true, video: true, hd: false, audioIn: 'mic-9' });
    expect(o).toMatchObject({
      adaptiveStream: { pixelDensity: 'screen', pauseVideoInBackground: true },
      dynacast: true,
      disconnectOnPageLeave: true,
      audioCaptureDefaults: {
        echoCancellation: true,
        noiseSuppression: true,
        autoGainControl: true,
        channelCount: 1,
        voiceIsolation: true,
        deviceId: 'mic-9',
      },
      publishDefaults: {
        simulcast: true,
        degradationPreference: 'balanced',
        audioPreset: { maxBitrate: 48_000 },
        dtx: true,
        red: true,
        backupCodec: false,
        stopMicTrackOnMute: true,
      },
    });
  });

  test('the speaker is named only when one is chosen', () => {
    expect('audioOutput' in buildRoomOptions({ audio: true, video: true, hd: false })).toBe(false);
    expect(buildRoomOptions({ audio: true, video: true, hd: false, audioOut: 'spk-1' }).audioOutput).toEqual({
      deviceId: 'spk-1',
    });
  });

  test.each([
    ['detail', 1920, 1080, 15, 2_500_000, 'maintain-resolution'],
    ['motion', 1280, 720, 30, 3_000_000, 'maintain-framerate'],
  ] as const)('screen share %s: %i×%i at %i fps, %i bps, %s', (mode, width, height, fps, bitrate, degradation) => {
    const { capture, publish } = buildScreenShareOptions(mode, false);
    expect(capture).toEqual({
      resolution: { width, height, frameRate: fps },
      contentHint: mode,
      selfBrowserSurface: 'exclude',
      surfaceSwitching: 'include',
      systemAudio: 'exclude',
      preferCurrentTab: false,
      audio: false,
    });
    expect(publish.screenShareEncoding).toEqual({ maxBitrate: bitrate, maxFramerate: fps, priority: 'high' });
    expect(publish.degradationPreference).toBe(degradation);
    expect(publish.screenShareSimulcastLayers!.map((l) => [l.width, l.height, l.encoding.maxFramerate])).toEqual([
      [640, 360, 3],
    ]);
  });

  test('screen share with system audio captures stereo without processing, keeping own audio out', () => {
    const { capture } = buildScreenShareOptions('detail', true);
    expect(capture.systemAudio).toBe('include');
    expect(capture.suppressLocalAudioPlayback).toBe(false);
    expect(capture.audio).toEqual({
      echoCancellation: false,
      noiseSuppression: false,
      autoGainControl: false,
      channelCount: 2,
      voiceIsolation: true,
      restrictOwnAudio: true,
    });
  });
});

describe('media error texts', () => {
  const named = (name: string) => Object.assign(new Error('x'), { name });
  test.each<[string, MediaErrorKind, boolean, string]>([
    [
      'NotAllowedError',
      'camera',
      false,
      'No hay permiso para usar la cámara. Revisa la configuración de privacidad del sistema.',
    ],
    [
      'SecurityError',
      'microphone',
      false,
      'No hay permiso para usar el micrófono. Revisa la configuración de privacidad del sistema.',
    ],
    ['NotAllowedError', 'screen', false, 'Se canceló o no se permitió compartir la pantalla.'],
    [
      'NotAllowedError',
      'camera',
      true,
      'macOS no permite a KAVIX usar la cámara. Actívalo en Ajustes del Sistema → Privacidad y seguridad → Cámara.',
    ],
    [
      'PermissionDeniedError',
      'microphone',
      true,
      'macOS no permite a KAVIX usar el micrófono. Actívalo en Ajustes del Sistema → Privacidad y seguridad → Micrófono.',
    ],
    [
      'NotAllowedError',
      'screen',
      true,
      'macOS no permite a KAVIX grabar la pantalla. Actívalo en Ajustes del Sistema → Privacidad y seguridad → Grabación de pantalla y audio del sistema, y vuelve a abrir KAVIX.',
    ],
    ['OverconstrainedError', 'camera', false, 'No se encontró la cámara. Conéctala o elige otro dispositivo.'],
    ['NotFoundError', 'microphone', false, 'No se encontró el micrófono. Conéctala o elige otro dispositivo.'],
    ['NotReadableError', 'microphone', false, 'El micrófono está en uso por otra aplicación o no responde.'],
    ['AbortError', 'camera', false, 'La cámara está en uso por otra aplicación o no responde.'],
    ['TypeError', 'camera', false, 'No se pudo usar la cámara.'],
  ])('%s for %s (macOS shell %s)', (name, kind, macShell, text) => {
    expect(describeMediaError(named(name), kind, macShell)).toBe(text);
  });

  test('an error without a name, or not an error at all, gives the general sentence', () => {
    expect(describeMediaError({}, 'screen', false)).toBe('No se pudo usar la grabación de pantalla.');
    expect(describeMediaError('texto', 'microphone', false)).toBe('No se pudo usar el micrófono.');
  });
});
