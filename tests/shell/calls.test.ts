import { randomUUID } from 'node:crypto';
import { createServer } from 'node:http';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { newClient } from '../conformance/support';
import { startShellBackend, type ShellBackend } from './backend';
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

  it('give the application document the screen for sharing (the engine offers no picker: the whole display)', async () => {
    session = await Session.start({ dataHome: tempDir('kavix-shell-') });
    const screen = await session.settle(`navigator.mediaDevices.getDisplayMedia({ video: true }).then((s) => {
      const t = s.getVideoTracks()[0];
      const seen = t.readyState + ' ' + (t.getSettings().width > 0);
      s.getTracks().forEach((x) => x.stop());
      return seen;
    }, (e) => 'refused: ' + e.name)`);
    expect(screen).toEqual({ ok: true, value: 'live true' });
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

// The meeting room's lobby needs a signed-in member and a meeting: a backend of this file's own
// listens where the interface was built to look (`startShellBackend`).
describe('the meeting lobby in the shell', () => {
  let backend: ShellBackend | undefined;
  beforeAll(async () => { backend = await startShellBackend(); }, 90_000);
  afterAll(async () => { await backend?.stop(); });

  it('shows the camera preview of the application document', async () => {
    const service = newClient('service');
    const email = `lobby.${randomUUID().slice(0, 8)}@pruebas.kavix.test`;
    const password = 'Sala-Previa-2026';
    const made = await service.auth.admin.createUser({ email, password, email_confirm: true });
    expect(made.error).toBeNull();
    const owner = newClient('anon');
    expect((await owner.auth.signInWithPassword({ email, password })).error).toBeNull();
    const slug = `sala-${randomUUID().slice(0, 8)}`;
    const org = await owner.rpc('create_organization', {
      p_legal_name: 'Sala Previa SpA', p_trade_name: 'Sala Previa', p_slug: slug, p_tax_id: null,
      p_timezone: 'America/Santiago', p_contact_email: null, p_contact_phone: null, p_country: 'Chile',
    });
    expect(org.error).toBeNull();
    const meeting = await owner.rpc('create_meeting', { p_org: org.data, p_title: 'Previa', p_kind: 'instant' });
    expect(meeting.error).toBeNull();

    session = await Session.start({ dataHome: tempDir('kavix-shell-') });
    const fill = (label: string, value: string) => session!.execute<boolean>(`
      const l = [...document.querySelectorAll('label')].find((e) => e.textContent.trim().startsWith(${JSON.stringify(label)}));
      const input = l && (l.control || l.querySelector('input'));
      if (!input) return false;
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, ${JSON.stringify(value)});
      input.dispatchEvent(new Event('input', { bubbles: true }));
      return true;`);
    await waitFor('the sign-in form', () => fill('Correo electrónico', email), 30_000);
    expect(await fill('Contraseña', password)).toBe(true);
    expect(await session.execute<boolean>(`
      const b = [...document.querySelectorAll('button')].find((e) => e.textContent.trim() === 'Iniciar sesión');
      if (b) b.click();
      return !!b;`)).toBe(true);
    await waitFor('the company frame', () => session!.execute<boolean>(
      "return !!document.querySelector('nav[aria-label=\"Navegación principal\"]')"), 30_000);
    await session.execute<void>(`location.hash = ${JSON.stringify(`#/reuniones/${meeting.data}/sala`)}`);
    const size = await waitFor('the camera preview', () => session!.execute<string>(`
      const v = document.querySelector('[data-testid="preview-video"]');
      return v && v.videoWidth > 0 ? v.videoWidth + 'x' + v.videoHeight : '';`), 30_000)
      .catch(async (e: Error) => {
        const text = await session!.execute<string>('return document.body.innerText').catch(() => '(no page)');
        throw new Error(`${e.message}; the page shows:\n${text}`);
      });
    expect(size).toMatch(/^\d+x\d+$/);
  });
});
