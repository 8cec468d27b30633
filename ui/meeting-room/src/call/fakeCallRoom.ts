// A small stand-in for the media room in the page's and the call view's unit tests: an event
// emitter whose connection the test opens or fails by hand, recording what the page asked of it.
import { ConnectionState } from 'livekit-client';
import { Emitter } from '../testing/emitter';
import type { CallRoom } from './useCallLifecycle';

export class FakeCallRoom extends Emitter {
  state: ConnectionState = ConnectionState.Disconnected;
  connects: { url: string; token: string }[] = [];
  disconnects = 0;
  enabled: { source: 'microphone' | 'camera'; on: boolean }[] = [];
  activeDevices: Record<string, string> = {};
  switched: { kind: string; id: string }[] = [];
  micFailure: Error | null = null;
  localParticipant = {
    sid: '',
    isMicrophoneEnabled: false,
    isCameraEnabled: false,
    setMicrophoneEnabled: async (on: boolean) => {
      this.enabled.push({ source: 'microphone', on });
      if (this.micFailure) throw this.micFailure;
      this.localParticipant.isMicrophoneEnabled = on;
    },
    setCameraEnabled: async (on: boolean) => {
      this.enabled.push({ source: 'camera', on });
      this.localParticipant.isCameraEnabled = on;
    },
  };
  private pending: { ok: () => void; fail: (e: Error) => void } | null = null;

  constructor(readonly options: unknown = {}) {
    super();
  }

  get room(): CallRoom {
    return this as unknown as CallRoom;
  }

  listeners(): number {
    return [...this.handlers.values()].reduce((n, s) => n + s.size, 0);
  }

  connect(url: string, token: string): Promise<void> {
    this.connects.push({ url, token });
    this.state = ConnectionState.Connecting;
    return new Promise((ok, fail) => {
      this.pending = { ok, fail };
    });
  }
  // The server opens the connection (with this session id) or refuses it.
  open(sid = 'PA_local') {
    this.state = ConnectionState.Connected;
    this.localParticipant.sid = sid;
    this.pending?.ok();
    this.pending = null;
  }
  refuse(message = 'no se pudo') {
    this.state = ConnectionState.Disconnected;
    this.pending?.fail(new Error(message));
    this.pending = null;
  }
  async disconnect() {
    this.disconnects += 1;
    this.state = ConnectionState.Disconnected;
  }
  getActiveDevice(kind: string) {
    return this.activeDevices[kind];
  }
  async switchActiveDevice(kind: string, id: string) {
    this.switched.push({ kind, id });
    this.activeDevices[kind] = id;
    return true;
  }
}
