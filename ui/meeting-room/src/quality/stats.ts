// One sample of what this device sends and receives, from the WebRTC statistics of each track.
// Works on anything shaped like the media client's room, so a test can hand it plain objects.
import type { AudioReceiverStats, AudioSenderStats, VideoReceiverStats, VideoSenderStats } from 'livekit-client';

export const SAMPLE_PERIOD_MS = 2000;
export const RTT_WARN_MS = 300;
export const LOSS_WARN_PERCENT = 3;

export interface CallStatsRow {
  who: string;
  what: string;
  res?: string;
  fps?: number;
  kbps: number;
  loss?: number;
  jitter?: number;
  note?: string;
}

export interface CallStatsReport {
  rtt?: number;
  send: CallStatsRow[];
  recv: CallStatsRow[];
  at: string;
}

// The last counter value and time per key, for rates between two samples.
export class RateMemory {
  private last = new Map<string, { value: number; time: number }>();

  // Per second, times 8: bits per second for byte counters.
  rate(key: string, value: number | undefined, time: number | undefined): number {
    const v = value ?? 0;
    const t = time ?? 0;
    const before = this.last.get(key);
    this.last.set(key, { value: v, time: t });
    if (!before || t <= before.time) return 0;
    return ((v - before.value) * 8 * 1000) / (t - before.time);
  }
}

interface LocalTrackLike {
  kind: string;
  isMuted: boolean;
  getSenderStats?(): Promise<VideoSenderStats[] | AudioSenderStats | undefined>;
}
interface RemoteTrackLike {
  kind: string;
  getReceiverStats?(): Promise<VideoReceiverStats | AudioReceiverStats | undefined>;
}
interface PublicationLike<T> {
  source: string;
  trackSid: string;
  track?: T | undefined;
}
export interface RoomStatsSource {
  localParticipant: { trackPublications: Map<string, PublicationLike<LocalTrackLike>> };
  remoteParticipants: Map<
    string,
    { name?: string | undefined; trackPublications: Map<string, PublicationLike<RemoteTrackLike>> }
  >;
}

// A layer's word follows its rid alone, whatever else the sender sends: "f" is the full layer, "h" the
// half one, and any other the lowest.
function layerWord(rid: string): string {
  return rid === 'f' ? 'alta' : rid === 'h' ? 'media' : 'baja';
}

function limitation(reason: string | undefined): string | undefined {
  if (!reason || reason === 'none') return undefined;
  if (reason === 'bandwidth') return 'limitado por la red';
  if (reason === 'cpu') return 'limitado por el procesador';
  return reason;
}

const kbps = (bitsPerSecond: number) => Math.round(bitsPerSecond / 1000);

function lossPercent(stats: { packetsReceived?: number; packetsLost?: number }): number {
  const received = stats.packetsReceived ?? 0;
  const lost = stats.packetsLost ?? 0;
  if (received <= 0) return 0;
  return Math.round(((100 * lost) / (received + lost)) * 10) / 10;
}

// Tracks are asked one after another, never all at once.
export async function sampleCall(room: RoomStatsSource, memory: RateMemory): Promise<CallStatsReport> {
  const send: CallStatsRow[] = [];
  const recv: CallStatsRow[] = [];
  const latencies: number[] = [];

  for (const pub of room.localParticipant.trackPublications.values()) {
    const track = pub.track;
    if (!track) continue;
    const id = pub.trackSid;
    if (track.kind === 'video') {
      const entries = ((await track.getSenderStats?.()) as VideoSenderStats[] | undefined) ?? [];
      const screen = pub.source === 'screen_share';
      for (const entry of entries) {
        if (entry.roundTripTime !== undefined) latencies.push(entry.roundTripTime * 1000);
        const bits = memory.rate(`s:${id}:${entry.rid ?? ''}`, entry.bytesSent, entry.timestamp);
        if (entry.frameWidth === undefined) continue;
        const layer = entry.rid ? ` (${layerWord(entry.rid)})` : '';
        send.push({
          who: 'Tú',
          what: (screen ? 'Pantalla' : 'Cámara') + layer,
          res: `${entry.frameWidth}×${entry.frameHeight}`,
          fps: Math.round(entry.framesPerSecond ?? 0),
          kbps: kbps(bits),
          ...optional('note', limitation(entry.qualityLimitationReason)),
        });
      }
    } else if (track.kind === 'audio' && !track.isMuted) {
      const entry = (await track.getSenderStats?.()) as AudioSenderStats | undefined;
      if (!entry) continue;
      if (entry.roundTripTime !== undefined) latencies.push(entry.roundTripTime * 1000);
      send.push({
        who: 'Tú',
        what: pub.source === 'screen_share_audio' ? 'Audio de pantalla' : 'Micrófono',
        kbps: kbps(memory.rate(`s:${id}`, entry.bytesSent, entry.timestamp)),
      });
    }
  }

  for (const participant of room.remoteParticipants.values()) {
    const who = participant.name || 'Participante';
    for (const pub of participant.trackPublications.values()) {
      const track = pub.track;
      if (!track) continue;
      const id = pub.trackSid;
      const entry = await track.getReceiverStats?.();
      if (!entry) continue;
      const common = {
        kbps: kbps(memory.rate(`r:${id}`, entry.bytesReceived, entry.timestamp)),
        loss: lossPercent(entry),
        jitter: Math.round((entry.jitter ?? 0) * 1000),
      };
      if (track.kind === 'video') {
        const video = entry as VideoReceiverStats;
        recv.push({
          who,
          what: pub.source === 'screen_share' ? 'Pantalla' : 'Cámara',
          res: video.frameWidth === undefined ? '—' : `${video.frameWidth}×${video.frameHeight}`,
          fps: Math.round(memory.rate(`f:${id}`, video.framesDecoded, video.timestamp) / 8),
          ...common,
          ...optional('note', video.mimeType?.replace(/^video\//, '')),
        });
      } else {
        recv.push({ who, what: 'Audio', ...common });
      }
    }
  }

  const report: CallStatsReport = { send, recv, at: new Date().toISOString() };
  if (latencies.length > 0) report.rtt = Math.round(Math.max(...latencies));
  return report;
}

function optional<K extends string>(key: K, value: string | undefined): Partial<Record<K, string>> {
  return value === undefined ? {} : ({ [key]: value } as Record<K, string>);
}

// The support diagnostic: fields in a fixed order, absent ones left out, two-space indentation.
export function diagnosticText(report: CallStatsReport, userAgent: string): string {
  const { rtt, send, recv, at } = report;
  return JSON.stringify(
    { app: 'KAVIX', agente: userAgent, ...(rtt === undefined ? {} : { rtt }), send, recv, at },
    null,
    2,
  );
}
