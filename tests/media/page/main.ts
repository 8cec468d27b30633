// One participant of a media test: the unchanged media client in a page, driven through
// `window.kx` by the test and recording what it sees in `window.kx.log`.
import {
  DisconnectReason, Room, RoomEvent, Track, VideoPresets,
  type RemoteParticipant, type RemoteTrack, type RemoteTrackPublication, type TrackPublication, type Participant,
} from 'livekit-client';

type Entry = { type: string; [k: string]: unknown };
const log: Entry[] = [];
let room: Room | undefined;

function note(e: Entry) { log.push({ ...e, at: Date.now() }); }

async function join(url: string, token: string, opts: { publish?: boolean; simulcast?: boolean } = {}) {
  room = new Room({
    adaptiveStream: false,
    dynacast: false,
    videoCaptureDefaults: { resolution: VideoPresets.h360.resolution },
    publishDefaults: { simulcast: opts.simulcast ?? false },
  });
  room
    .on(RoomEvent.ParticipantConnected, (p: RemoteParticipant) => note({ type: 'joined', identity: p.identity }))
    .on(RoomEvent.ParticipantDisconnected, (p: RemoteParticipant) => note({ type: 'left', identity: p.identity }))
    .on(RoomEvent.TrackSubscribed, (t: RemoteTrack, _pub: RemoteTrackPublication, p: RemoteParticipant) => {
      const el = t.attach();
      el.id = `${p.identity}-${t.source}`;
      document.getElementById('media')!.appendChild(el);
      note({ type: 'subscribed', identity: p.identity, kind: t.kind, source: t.source, sid: t.sid });
    })
    .on(RoomEvent.TrackUnsubscribed, (t: RemoteTrack, _pub: RemoteTrackPublication, p: RemoteParticipant) => {
      t.detach().forEach((el) => el.remove());
      note({ type: 'unsubscribed', identity: p.identity, source: t.source });
    })
    .on(RoomEvent.TrackPublished, (pub: RemoteTrackPublication, p: RemoteParticipant) => note({ type: 'published', identity: p.identity, source: pub.source }))
    .on(RoomEvent.TrackMuted, (pub: TrackPublication, p: Participant) => note({ type: 'muted', identity: p.identity, source: pub.source }))
    .on(RoomEvent.TrackUnmuted, (pub: TrackPublication, p: Participant) => note({ type: 'unmuted', identity: p.identity, source: pub.source }))
    .on(RoomEvent.ActiveSpeakersChanged, (ps: Participant[]) => note({ type: 'speakers', identities: ps.map((p) => p.identity) }))
    .on(RoomEvent.ConnectionQualityChanged, (q: string, p: Participant) => note({ type: 'quality', identity: p.identity, quality: q }))
    .on(RoomEvent.DataReceived, (payload: Uint8Array, p?: RemoteParticipant, _k?: unknown, topic?: string) =>
      note({ type: 'data', identity: p?.identity, topic, text: new TextDecoder().decode(payload) }))
    .on(RoomEvent.Disconnected, (reason?: DisconnectReason) =>
      note({ type: 'disconnected', reason: reason === undefined ? undefined : DisconnectReason[reason] }));
  room.registerTextStreamHandler('lk.chat', async (reader, from) => {
    note({ type: 'chat', identity: from.identity, text: await reader.readAll() });
  });
  try {
    await room.connect(url, token);
  } catch (e) {
    note({ type: 'refused', message: e instanceof Error ? e.message : String(e) });
    return false;
  }
  const perm = room.localParticipant.permissions;
  note({ type: 'connected', sid: room.localParticipant.sid, identity: room.localParticipant.identity,
    canPublish: perm?.canPublish, canSubscribe: perm?.canSubscribe, canPublishData: perm?.canPublishData });
  // Tracks already published when this participant joined.
  for (const p of room.remoteParticipants.values()) {
    for (const pub of p.trackPublications.values()) note({ type: 'published', identity: p.identity, source: pub.source });
  }
  if (opts.publish !== false) {
    try {
      await room.localParticipant.enableCameraAndMicrophone();
    } catch (e) {
      note({ type: 'publish-refused', message: e instanceof Error ? e.message : String(e) });
    }
  }
  return true;
}

// Inbound media as the browser's statistics count it, per remote participant and source.
async function inbound() {
  const out: Record<string, { framesDecoded?: number; width?: number; audioEnergy?: number; audioLevel?: number }> = {};
  if (!room) return out;
  for (const p of room.remoteParticipants.values()) {
    for (const pub of p.trackPublications.values()) {
      const t = pub.track as RemoteTrack | undefined;
      if (!t) continue;
      const report = await t.getRTCStatsReport();
      report?.forEach((s: any) => {
        if (s.type !== 'inbound-rtp') return;
        const key = `${p.identity}/${t.source}`;
        if (t.kind === Track.Kind.Video) out[key] = { framesDecoded: s.framesDecoded ?? 0, width: s.frameWidth };
        else out[key] = { audioEnergy: s.totalAudioEnergy ?? 0, audioLevel: s.audioLevel ?? 0 };
      });
    }
  }
  return out;
}

async function chat(text: string) {
  if (!room) return;
  await room.localParticipant.sendText(text, { topic: 'lk.chat' });
  const payload = new TextEncoder().encode(JSON.stringify({ id: crypto.randomUUID(), timestamp: Date.now(), message: text }));
  await room.localParticipant.publishData(payload, { reliable: true, topic: 'lk-chat-topic' });
}

function tracks() {
  if (!room) return [];
  return [...room.localParticipant.trackPublications.values()].map((p) => ({ sid: p.trackSid, source: p.source, muted: p.isMuted }));
}

async function screen(on: boolean) {
  try {
    await room?.localParticipant.setScreenShareEnabled(on);
    return 'ok';
  } catch (e) {
    return e instanceof Error ? e.message : String(e);
  }
}

async function leave() { await room?.disconnect(); }

(window as any).kx = { log, join, inbound, chat, tracks, leave, screen, remotes: () => [...(room?.remoteParticipants.keys() ?? [])] };
