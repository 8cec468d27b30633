// What the media tests share: kavix-media started on its own port with its own keys, the
// participant page built from the installed media client and served on loopback, Chromium with
// fake camera and microphone, and tokens signed with the server's secret.
import { spawn, type ChildProcess } from 'node:child_process';
import { createHmac } from 'node:crypto';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import { tmpdir } from 'node:os';
import { extname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium, type Browser, type Page } from 'playwright-core';
import { build } from 'vite';
import { findChromium } from '../support/chromium';

const root = fileURLToPath(new URL('../..', import.meta.url));
// The test's kavix-media and page server take the last two ports of the test run's range.
const basePort = Number(process.env.KAVIX_MEDIA_TEST_PORT ?? Number(process.env.KAVIX_TEST_PORT ?? 54321) + 8);

export type Keys = { api_key: string; api_secret: string };

export type MediaServer = { url: string; httpUrl: string; keys: Keys; log: () => string; stop: () => Promise<void> };

export async function startMedia(port = basePort): Promise<MediaServer> {
  const binary = join(root, 'build/media/kavix-media');
  if (!existsSync(binary)) throw new Error(`${binary} is missing: build it first (scripts/build)`);
  const dir = mkdtempSync(join(tmpdir(), 'kavix-media-'));
  const keysFile = join(dir, 'media-keys.json');
  const child: ChildProcess = spawn(binary, ['--keys-file', keysFile, '--port', String(port)], { stdio: ['ignore', 'ignore', 'pipe'] });
  let output = '';
  await new Promise<void>((ok, fail) => {
    child.stderr!.on('data', (d) => { output += d; if (output.includes('escuchando en')) ok(); });
    child.on('exit', (code) => fail(new Error(`kavix-media exited (${code}): ${output}`)));
  });
  const keys = JSON.parse(readFileSync(keysFile, 'utf8')) as Keys;
  return {
    url: `ws://127.0.0.1:${port}`,
    httpUrl: `http://127.0.0.1:${port}`,
    keys,
    log: () => output,
    stop: async () => {
      if (child.exitCode === null) {
        const exited = new Promise((ok) => child.once('exit', ok));
        child.kill('SIGTERM');
        await exited;
      }
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

const b64 = (v: string | Buffer) => Buffer.from(v).toString('base64url');

export function signToken(secret: string, claims: Record<string, unknown>): string {
  const head = `${b64(JSON.stringify({ alg: 'HS256', typ: 'JWT' }))}.${b64(JSON.stringify(claims))}`;
  return `${head}.${createHmac('sha256', secret).update(head).digest('base64url')}`;
}

export function token(keys: Keys, identity: string, room: string, video: Record<string, unknown> = {}, extra: Record<string, unknown> = {}) {
  const now = Math.floor(Date.now() / 1000);
  return signToken(keys.api_secret, {
    iss: keys.api_key, sub: identity, name: identity.toUpperCase(), nbf: now - 5, exp: now + 600,
    video: { room, roomJoin: true, canPublish: true, canSubscribe: true, canPublishData: true, ...video }, ...extra,
  });
}

export async function twirp(server: MediaServer, method: string, body: unknown, bearer: string) {
  const res = await fetch(`${server.httpUrl}/twirp/livekit.RoomService/${method}`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json;charset=UTF-8', Authorization: `Bearer ${bearer}` },
    body: JSON.stringify(body),
  });
  return { status: res.status, body: await res.json() as Record<string, any> };
}

const types: Record<string, string> = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css' };

// Builds the participant page and serves it; the page loads the media client from its bundle.
export async function servePage(port = basePort + 1): Promise<{ url: string; close: () => Promise<void> }> {
  const outDir = join(root, 'build/media-page');
  await build({
    root: join(root, 'tests/media/page'), base: './', logLevel: 'warn', configFile: false,
    build: { outDir, emptyOutDir: true, target: 'es2022', chunkSizeWarningLimit: 4000 },
  });
  const server: Server = createServer((req, res) => {
    const path = (req.url ?? '/').split('?')[0]!.replace(/\.\.+/g, '');
    const file = join(outDir, path === '/' ? 'index.html' : path);
    if (!file.startsWith(outDir) || !existsSync(file)) { res.writeHead(404).end(); return; }
    res.writeHead(200, { 'Content-Type': types[extname(file)] ?? 'application/octet-stream' }).end(readFileSync(file));
  });
  await new Promise<void>((ok) => server.listen(port, '127.0.0.1', ok));
  return { url: `http://127.0.0.1:${port}/`, close: () => new Promise((ok) => server.close(() => ok())) };
}

export async function launchMediaBrowser(): Promise<Browser> {
  return chromium.launch({
    executablePath: findChromium(),
    headless: true,
    chromiumSandbox: process.getuid?.() !== 0,
    args: ['--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update',
      '--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream', '--allow-loopback-in-peer-connection',
      '--disable-features=WebRtcHideLocalIpsWithMdns', '--autoplay-policy=no-user-gesture-required'],
  });
}

export type Entry = { type: string; [k: string]: any };

export class Participant {
  constructor(readonly identity: string, readonly page: Page) {}

  static async open(browser: Browser, pageUrl: string, identity: string): Promise<Participant> {
    const context = await browser.newContext();
    const page = await context.newPage();
    await page.goto(pageUrl);
    await page.waitForFunction(() => (window as any).kx !== undefined);
    return new Participant(identity, page);
  }

  join(url: string, tok: string, opts: { publish?: boolean } = {}): Promise<boolean> {
    return this.page.evaluate(([u, t, o]) => (window as any).kx.join(u, t, o), [url, tok, opts] as const);
  }

  log(): Promise<Entry[]> { return this.page.evaluate(() => (window as any).kx.log); }

  // Waits until an entry of the log matches `match` (every key equal).
  async waitFor(match: Record<string, unknown>, timeout = 30_000): Promise<Entry> {
    const handle = await this.page.waitForFunction(
      (m) => (window as any).kx.log.find((e: any) => Object.entries(m).every(([k, v]) => JSON.stringify(e[k]) === JSON.stringify(v))),
      match, { timeout, polling: 100 });
    return (await handle.jsonValue()) as Entry;
  }

  inbound(): Promise<Record<string, { framesDecoded?: number; width?: number; audioEnergy?: number; audioLevel?: number }>> {
    return this.page.evaluate(() => (window as any).kx.inbound());
  }

  // Polls the statistics until `ok` holds for them.
  async waitForInbound(ok: (s: Awaited<ReturnType<Participant['inbound']>>) => boolean, timeout = 30_000) {
    const until = Date.now() + timeout;
    let last = await this.inbound();
    while (!ok(last)) {
      if (Date.now() > until) throw new Error(`${this.identity}: media did not flow: ${JSON.stringify(last)}`);
      await this.page.waitForTimeout(250);
      last = await this.inbound();
    }
    return last;
  }

  leave(): Promise<void> { return this.page.evaluate(() => (window as any).kx.leave()); }

  close(): Promise<void> { return this.page.context().close(); }
}
