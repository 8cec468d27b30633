// A benchmark participant: publishes a 640x360 canvas whose top row carries the time it was drawn
// (30 black or white blocks), plus the fake microphone, and reads the time back from every video
// frame it receives, giving the delay from drawing to display on the receiving page.
import { Room, RoomEvent, Track, createLocalAudioTrack, type RemoteTrack } from 'livekit-client';

const W = 640, H = 360, BITS = 30, BLOCK = 20, MOD = 2 ** BITS;
const delays: number[] = [];
let frames = 0;

function stampedCanvasTrack(): MediaStreamTrack {
  const canvas = document.createElement('canvas');
  canvas.width = W;
  canvas.height = H;
  const ctx = canvas.getContext('2d')!;
  setInterval(() => {
    const now = Date.now();
    ctx.fillStyle = `hsl(${(now / 20) % 360} 60% 50%)`;
    ctx.fillRect(0, 0, W, H);
    ctx.fillStyle = '#222';
    ctx.fillRect((now / 5) % W, 100, 80, 200);
    const stamp = now % MOD;
    for (let i = 0; i < BITS; i++) {
      ctx.fillStyle = (stamp >> (BITS - 1 - i)) & 1 ? '#fff' : '#000';
      ctx.fillRect(i * BLOCK + 20, 0, BLOCK, BLOCK);
    }
  }, 1000 / 30);
  return canvas.captureStream(30).getVideoTracks()[0];
}

function watch(video: HTMLVideoElement) {
  const c = document.createElement('canvas');
  c.width = W;
  c.height = BLOCK;
  const cx = c.getContext('2d', { willReadFrequently: true })!;
  const onFrame = () => {
    const vw = video.videoWidth, vh = video.videoHeight;
    if (vw > 0) {
      cx.drawImage(video, 0, 0, vw, (vh * BLOCK) / H, 0, 0, W, BLOCK);
      const row = cx.getImageData(0, BLOCK / 2, W, 1).data;
      let stamp = 0;
      for (let i = 0; i < BITS; i++) {
        const x = i * BLOCK + 20 + BLOCK / 2;
        stamp = stamp * 2 + (row[x * 4] + row[x * 4 + 1] + row[x * 4 + 2] > 384 ? 1 : 0);
      }
      const delay = (Date.now() % MOD - stamp + MOD) % MOD;
      if (delay < 5000) delays.push(delay);
      frames++;
    }
    video.requestVideoFrameCallback(onFrame);
  };
  video.requestVideoFrameCallback(onFrame);
}

function show(stream: MediaStream) {
  const video = document.createElement('video');
  video.muted = true;
  video.autoplay = true;
  video.playsInline = true;
  video.srcObject = stream;
  document.getElementById('media')!.appendChild(video);
  void video.play();
  watch(video);
}

let subscribed = 0;

async function join(url: string, token: string) {
  const room = new Room({ adaptiveStream: false, dynacast: false });
  room.on(RoomEvent.TrackSubscribed, (t: RemoteTrack) => {
    if (t.kind === Track.Kind.Video) {
      subscribed++;
      show(new MediaStream([t.mediaStreamTrack]));
    } else {
      t.attach();
    }
  });
  await room.connect(url, token);
  await room.localParticipant.publishTrack(stampedCanvasTrack(), {
    source: Track.Source.Camera, simulcast: false, videoEncoding: { maxBitrate: 1_000_000, maxFramerate: 30 },
  });
  await room.localParticipant.publishTrack(await createLocalAudioTrack());
}

// The baseline: the same canvas sent over `count` direct connections inside this page, no server.
async function loopback(count = 1) {
  const track = stampedCanvasTrack();
  for (let i = 0; i < count; i++) {
    const a = new RTCPeerConnection(), b = new RTCPeerConnection();
    a.onicecandidate = (e) => e.candidate && b.addIceCandidate(e.candidate);
    b.onicecandidate = (e) => e.candidate && a.addIceCandidate(e.candidate);
    b.ontrack = (e) => { subscribed++; show(new MediaStream([e.track])); };
    a.addTrack(track.clone());
    await a.setLocalDescription();
    await b.setRemoteDescription(a.localDescription!);
    await b.setLocalDescription();
    await a.setRemoteDescription(b.localDescription!);
  }
}

(window as any).kx = {
  join, loopback,
  subscribed: () => subscribed,
  take: () => ({ delays: delays.splice(0), frames: (() => { const f = frames; frames = 0; return f; })() }),
};
