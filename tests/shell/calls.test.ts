import { createServer } from 'node:http';
import { afterEach, describe, expect, it } from 'vitest';
import { Session, tempDir, waitFor } from './devtools';

let session: Session | undefined;
afterEach(async () => { await session?.end(); session = undefined; });

// Asks for a camera and a microphone (Chromium's stand-ins in tests) and settles with the tracks'
// kinds or the refusal's name.
const capture = `navigator.mediaDevices.getUserMedia({ audio: true, video: true }).then((s) => {
  const kinds = s.getTracks().map((t) => t.kind).sort();
  s.getTracks().forEach((t) => t.stop());
  return kinds;
}, (e) => 'refused: ' + e.name)`;

describe('calls', () => {
  it('give the application document a camera and a microphone, and a peer connection', async () => {
    session = await Session.start({ dataHome: tempDir('kavix-shell-') });
    expect(await session.settle(capture)).toEqual({ ok: true, value: ['audio', 'video'] });
    const offer = await session.settle<string>(`(async () => {
      const pc = new RTCPeerConnection();
      pc.addTransceiver('video');
      const o = await pc.createOffer();
      pc.close();
      return o.type;
    })()`);
    expect(offer).toEqual({ ok: true, value: 'offer' });
  });

  it('give a document of another origin neither camera nor microphone', async () => {
    const server = createServer((_req, res) => res.writeHead(200, { 'content-type': 'text/html' })
      .end('<!doctype html><title>remote</title><p>remote</p>'));
    await new Promise<void>((ok) => server.listen(0, '127.0.0.1', ok));
    try {
      session = await Session.start({ dataHome: tempDir('kavix-shell-') });
      // A loopback address is a secure context, so the page may ask; the shell says no.
      await session.navigate(`http://127.0.0.1:${(server.address() as { port: number }).port}/`);
      await waitFor('the remote document', async () => (await session!.title().catch(() => '')) === 'remote');
      expect(await session.execute('return window.isSecureContext')).toBe(true);
      expect(await session.settle(capture)).toEqual({ ok: true, value: 'refused: NotAllowedError' });
      const screen = await session.settle(`navigator.mediaDevices.getDisplayMedia({ video: true })
        .then(() => 'granted', (e) => 'refused: ' + e.name)`);
      expect(screen).toEqual({ ok: true, value: 'refused: NotAllowedError' });
    } finally {
      await new Promise((ok) => server.close(ok));
    }
  });
});
