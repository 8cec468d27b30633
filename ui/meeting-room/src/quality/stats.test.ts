import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { RateMemory, diagnosticText, sampleCall, type RoomStatsSource } from './stats';

describe('RateMemory', () => {
  it('gives 0 for a first sample, then bits per second between samples', () => {
    const memory = new RateMemory();
    expect(memory.rate('k', 1000, 1000)).toBe(0);
    expect(memory.rate('k', 26_000, 3000)).toBe(100_000);
  });

  it.each([
    { name: 'a time that did not move', second: [5000, 1000] },
    { name: 'a time that went back', second: [5000, 500] },
    { name: 'missing value and time (counted as 0)', second: [undefined, undefined] },
  ])('gives 0 for $name, and remembers the new sample', ({ second }) => {
    const memory = new RateMemory();
    memory.rate('k', 1000, 1000);
    expect(memory.rate('k', second[0], second[1])).toBe(0);
    const [v, t] = [second[0] ?? 0, second[1] ?? 0];
    expect(memory.rate('k', v + 1000, t + 1000)).toBe(8000);
  });

  it('keeps keys apart', () => {
    const memory = new RateMemory();
    memory.rate('a', 0, 0);
    memory.rate('b', 0, 0);
    expect(memory.rate('a', 1000, 1000)).toBe(8000);
    expect(memory.rate('b', 3000, 1000)).toBe(24_000);
  });
});

// A room of plain objects: publications keyed by sid, stats answered in order per call.
type Pub = { source: string; trackSid: string; track?: unknown };
const pubs = (...list: Pub[]) => new Map(list.map((p) => [p.trackSid, p]));
function sender(kind: string, answers: unknown[], isMuted = false) {
  let i = 0;
  return { kind, isMuted, getSenderStats: vi.fn(async () => answers[Math.min(i++, answers.length - 1)]) };
}
function receiver(kind: string, answers: unknown[]) {
  let i = 0;
  return { kind, getReceiverStats: vi.fn(async () => answers[Math.min(i++, answers.length - 1)]) };
}
function roomOf(local: Pub[], remotes: { name?: string; pubs: Pub[] }[]): RoomStatsSource {
  return {
    localParticipant: { trackPublications: pubs(...local) },
    remoteParticipants: new Map(remotes.map((r, i) => [`r${i}`, { name: r.name, trackPublications: pubs(...r.pubs) }])),
  } as unknown as RoomStatsSource;
}

describe('sampleCall', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(new Date('2026-03-02T10:00:00Z'));
  });
  afterEach(() => vi.useRealTimers());

  const layer = (rid: string, w: number, bytes: number, t: number, extra: object = {}) => ({
    type: 'video',
    rid,
    frameWidth: w,
    frameHeight: (w * 9) / 16,
    framesPerSecond: 29.6,
    bytesSent: bytes,
    timestamp: t,
    ...extra,
  });

  it('rows every sent camera layer with its word, size, rate and limitation', async () => {
    const camera = sender('video', [
      [layer('q', 320, 0, 1000), layer('h', 640, 0, 1000), layer('f', 1280, 0, 1000, { roundTripTime: 0.0424 })],
      [
        layer('q', 320, 40_000, 3000),
        layer('h', 640, 100_000, 3000, { qualityLimitationReason: 'cpu' }),
        layer('f', 1280, 400_000, 3000, { qualityLimitationReason: 'bandwidth', roundTripTime: 0.3108 }),
      ],
    ]);
    const room = roomOf([{ source: 'camera', trackSid: 'TR_cam', track: camera }], []);
    const memory = new RateMemory();
    const first = await sampleCall(room, memory);
    expect(first.send.map((r) => r.kbps)).toEqual([0, 0, 0]);
    expect(first.rtt).toBe(42);
    const second = await sampleCall(room, memory);
    expect(second.send).toEqual([
      { who: 'Tú', what: 'Cámara (baja)', res: '320×180', fps: 30, kbps: 160 },
      { who: 'Tú', what: 'Cámara (media)', res: '640×360', fps: 30, kbps: 400, note: 'limitado por el procesador' },
      { who: 'Tú', what: 'Cámara (alta)', res: '1280×720', fps: 30, kbps: 1600, note: 'limitado por la red' },
    ]);
    expect(second.rtt).toBe(311);
    expect(second.at).toBe('2026-03-02T10:00:00.000Z');
  });

  it.each([
    {
      name: 'a screen of two layers names each by its rid, not by its rank',
      source: 'screen_share',
      rids: ['q', 'h'],
      words: ['Pantalla (baja)', 'Pantalla (media)'],
    },
    { name: 'a single low layer reads "baja"', source: 'camera', rids: ['q'], words: ['Cámara (baja)'] },
    { name: 'a single half layer reads "media"', source: 'camera', rids: ['h'], words: ['Cámara (media)'] },
    {
      name: 'an unknown rid reads "baja"',
      source: 'camera',
      rids: ['x', 'f'],
      words: ['Cámara (baja)', 'Cámara (alta)'],
    },
    { name: 'a single layer without rid carries no word', source: 'camera', rids: [''], words: ['Cámara'] },
  ])('$name', async ({ source, rids, words }) => {
    const track = sender('video', [rids.map((rid, i) => layer(rid, 640 * (i + 1), 0, 1000))]);
    const report = await sampleCall(roomOf([{ source, trackSid: 'TR_v', track }], []), new RateMemory());
    expect(report.send.map((r) => r.what)).toEqual(words);
  });

  it('leaves out a layer without a size, a muted microphone and a publication without a track', async () => {
    const camera = sender('video', [[{ type: 'video', rid: 'f', bytesSent: 10, timestamp: 1 }]]);
    const mic = sender('audio', [{ type: 'audio', bytesSent: 1, timestamp: 1, roundTripTime: 0.9 }], true);
    const report = await sampleCall(
      roomOf(
        [
          { source: 'camera', trackSid: 'TR_cam', track: camera },
          { source: 'microphone', trackSid: 'TR_mic', track: mic },
          { source: 'screen_share', trackSid: 'TR_none' },
        ],
        [],
      ),
      new RateMemory(),
    );
    expect(report.send).toEqual([]);
    expect(report.rtt).toBeUndefined();
    expect(mic.getSenderStats).not.toHaveBeenCalled();
  });

  it('rows sent audio as microphone or screen audio', async () => {
    const mic = sender('audio', [
      { type: 'audio', bytesSent: 0, timestamp: 0 },
      { type: 'audio', bytesSent: 12_000, timestamp: 2000, roundTripTime: 0.05 },
    ]);
    const shareAudio = sender('audio', [{ type: 'audio', bytesSent: 0, timestamp: 0 }]);
    const room = roomOf(
      [
        { source: 'microphone', trackSid: 'TR_mic', track: mic },
        { source: 'screen_share_audio', trackSid: 'TR_sa', track: shareAudio },
      ],
      [],
    );
    const memory = new RateMemory();
    await sampleCall(room, memory);
    const report = await sampleCall(room, memory);
    expect(report.send).toEqual([
      { who: 'Tú', what: 'Micrófono', kbps: 48 },
      { who: 'Tú', what: 'Audio de pantalla', kbps: 0 },
    ]);
    expect(report.rtt).toBe(50);
  });

  it('rows received video and audio with decoded frames, loss, jitter and codec', async () => {
    const video = receiver('video', [
      { type: 'video', framesDecoded: 0, bytesReceived: 0, packetsReceived: 0, timestamp: 1000 },
      {
        type: 'video',
        framesDecoded: 50,
        bytesReceived: 250_000,
        packetsReceived: 950,
        packetsLost: 50,
        jitter: 0.0126,
        frameWidth: 640,
        frameHeight: 360,
        mimeType: 'video/VP8',
        timestamp: 3000,
      },
    ]);
    const screen = receiver('video', [{ type: 'video', framesDecoded: 0, bytesReceived: 0, timestamp: 1000 }]);
    const audio = receiver('audio', [
      { type: 'audio', bytesReceived: 0, packetsReceived: 10, timestamp: 1000 },
      { type: 'audio', bytesReceived: 8000, packetsReceived: 100, jitter: 0.004, timestamp: 3000 },
    ]);
    const silent = receiver('audio', [undefined]);
    const room = roomOf(
      [],
      [
        {
          name: 'Ana',
          pubs: [
            { source: 'camera', trackSid: 'TR_v', track: video },
            { source: 'microphone', trackSid: 'TR_a', track: audio },
          ],
        },
        {
          pubs: [
            { source: 'screen_share', trackSid: 'TR_s', track: screen },
            { source: 'microphone', trackSid: 'TR_x', track: silent },
            { source: 'camera', trackSid: 'TR_unsubscribed' },
          ],
        },
      ],
    );
    const memory = new RateMemory();
    await sampleCall(room, memory);
    const report = await sampleCall(room, memory);
    expect(report.recv).toEqual([
      { who: 'Ana', what: 'Cámara', res: '640×360', fps: 25, kbps: 1000, loss: 5, jitter: 13, note: 'VP8' },
      { who: 'Ana', what: 'Audio', kbps: 32, loss: 0, jitter: 4 },
      { who: 'Participante', what: 'Pantalla', res: '—', fps: 0, kbps: 0, loss: 0, jitter: 0 },
    ]);
    expect(report.rtt).toBeUndefined();
  });

  it('asks the tracks one after another', async () => {
    let running = 0;
    let most = 0;
    const slow = () => ({
      kind: 'audio',
      getReceiverStats: async () => {
        running += 1;
        most = Math.max(most, running);
        await Promise.resolve();
        running -= 1;
        return { type: 'audio', timestamp: 0 };
      },
    });
    await sampleCall(
      roomOf([], [{ pubs: [1, 2, 3].map((i) => ({ source: 'microphone', trackSid: `TR_${i}`, track: slow() })) }]),
      new RateMemory(),
    );
    expect(most).toBe(1);
  });
});

describe('diagnosticText', () => {
  it('writes app and agent first, leaves out an absent latency, indents by two spaces', () => {
    const text = diagnosticText({ send: [{ who: 'Tú', what: 'Micrófono', kbps: 48 }], recv: [], at: 'T' }, 'UA/1');
    expect(text).toBe(
      '{\n  "app": "KAVIX",\n  "agente": "UA/1",\n  "send": [\n    {\n      "who": "Tú",\n      "what": "Micrófono",\n      "kbps": 48\n    }\n  ],\n  "recv": [],\n  "at": "T"\n}',
    );
    expect(Object.keys(JSON.parse(diagnosticText({ rtt: 12, send: [], recv: [], at: 'T' }, 'UA')))).toEqual([
      'app',
      'agente',
      'rtt',
      'send',
      'recv',
      'at',
    ]);
  });
});
