// A small stand-in for the media client's room in unit tests: an event emitter with participants
// whose publications, speech and metadata a test sets by hand, and whose chat streams and data
// messages it delivers by hand. Only what the call view's pieces read is there.
import type { Room } from 'livekit-client';
import { Emitter } from '../testing/emitter';

export interface FakePublication {
  trackSid: string;
  isMuted: boolean;
}

export class FakeParticipant extends Emitter {
  isSpeaking = false;
  connectionQuality = 'excellent';
  volume: number | undefined = undefined;
  publications = new Map<string, FakePublication>();
  // What the statistics sampler walks: publications with their tracks, by track id.
  trackPublications = new Map<string, { source: string; trackSid: string; track?: unknown }>();
  sentTexts: { text: string; options: unknown }[] = [];
  published: { payload: Uint8Array; options: unknown }[] = [];
  sendFailure: Error | null = null;
  // What sending waits for; a test may hold it back.
  sendGate: Promise<void> = Promise.resolve();

  constructor(
    public identity: string,
    public name: string,
    public isLocal = false,
    public metadata = '',
  ) {
    super();
  }

  getTrackPublication(source: string) {
    return this.publications.get(source);
  }
  getVolume() {
    return this.volume;
  }
  setVolume(v: number) {
    this.volume = v;
  }
  async sendText(text: string, options: unknown) {
    await this.sendGate;
    if (this.sendFailure) throw this.sendFailure;
    this.sentTexts.push({ text, options });
    return { id: `stream-${this.sentTexts.length}` };
  }
  async publishData(payload: Uint8Array, options: unknown) {
    this.published.push({ payload, options });
  }
}

export class FakeRoom extends Emitter {
  localParticipant: FakeParticipant;
  remoteParticipants = new Map<string, FakeParticipant>();
  activeSpeakers: FakeParticipant[] = [];
  serverInfo = { version: '1.9.0', edition: 0 };
  textHandlers = new Map<string, (reader: unknown, from: { identity: string }) => void>();
  disconnects = 0;
  disconnectFailure: Error | null = null;

  constructor(local = new FakeParticipant('me', 'Yo', true)) {
    super();
    this.localParticipant = local;
  }

  get room(): Room {
    return this as unknown as Room;
  }

  join(participant: FakeParticipant) {
    this.remoteParticipants.set(participant.identity, participant);
    this.emit('participantConnected', participant);
  }
  getParticipantByIdentity(identity: string) {
    if (identity === this.localParticipant.identity) return this.localParticipant;
    return this.remoteParticipants.get(identity);
  }
  registerTextStreamHandler(topic: string, handler: (reader: unknown, from: { identity: string }) => void) {
    if (this.textHandlers.has(topic)) throw new Error(`a text stream handler for ${topic} is already set`);
    this.textHandlers.set(topic, handler);
  }
  unregisterTextStreamHandler(topic: string) {
    this.textHandlers.delete(topic);
  }
  registerByteStreamHandler() {}
  unregisterByteStreamHandler() {}
  async disconnect() {
    if (this.disconnectFailure) throw this.disconnectFailure;
    this.disconnects += 1;
  }

  // A chat message from `identity` as a text stream on `topic`.
  deliverText(identity: string, id: string, text: string, topic = 'lk.chat', timestamp = Date.now()) {
    const handler = this.textHandlers.get(topic);
    if (!handler) throw new Error(`nobody listens to text streams on ${topic}`);
    const reader = {
      info: { id, timestamp, attributes: {}, attachedStreamIds: [] },
      async *[Symbol.asyncIterator]() {
        yield text;
      },
    };
    handler(reader, { identity });
  }
  // The same as a reliable data message in the older form.
  deliverLegacy(identity: string, body: Record<string, unknown>, topic = 'lk-chat-topic') {
    const payload = new TextEncoder().encode(JSON.stringify(body));
    this.emit('dataReceived', payload, this.getParticipantByIdentity(identity), undefined, topic);
  }
}
