// What the meeting-room browser tests share: the kavix-media that scripts/test starts beside the
// backend (with the keys file the backend signs grants with), a Chromium with fake camera and
// microphone, a company with a meeting and its members, and the steps into the room through the page.
import { randomUUID } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { afterAll, beforeAll, expect } from 'vitest';
import { chromium, type Browser, type BrowserContext, type Page } from 'playwright-core';
import { findChromium } from '../support/chromium';
import { startDistServer } from '../support/dist-server';
import { addMember, makeCompany, makeUser, requireBackend, signIn, type TestUser } from './frame-support';

// The media server of the run: KAVIX_MEDIA_URL names it (scripts/test starts it on the port after the
// backend's range start + 7), and the backend's media keys file must name the same server, or the
// grants it signs would send the page elsewhere. Awaited at the top of each room test file.
export async function requireMedia(): Promise<string> {
  await requireBackend();
  const media = process.env.KAVIX_MEDIA_URL;
  if (!media) throw new Error('KAVIX_MEDIA_URL is not set: start kavix-media with the backend (scripts/test does)');
  const keysFile = process.env.KAVIX_MEDIA_KEYS_FILE;
  if (!keysFile) throw new Error('KAVIX_MEDIA_KEYS_FILE is not set: the backend needs --media-keys-file');
  let answer: Response;
  try {
    answer = await fetch(`${media}/rtc/validate`, { signal: AbortSignal.timeout(3000) });
  } catch (e) {
    throw new Error(`kavix-media at ${media} does not answer: ${(e as Error).message}`);
  }
  if (answer.status !== 401) throw new Error(`kavix-media at ${media} answers ${answer.status} without a token`);
  let keys: { url?: string };
  try {
    keys = JSON.parse(readFileSync(keysFile, 'utf8')) as { url?: string };
  } catch (e) {
    throw new Error(`the media keys file ${keysFile} cannot be read: ${(e as Error).message}`);
  }
  const port = new URL(media).port;
  if (!keys.url || new URL(keys.url.replace(/^ws/, 'http')).port !== port)
    throw new Error(`the media keys file names ${keys.url ?? 'no server'}, not the kavix-media at ${media}`);
  return media;
}

const MEDIA_FLAGS = [
  '--use-fake-device-for-media-stream',
  '--use-fake-ui-for-media-stream',
  '--allow-loopback-in-peer-connection',
  '--disable-features=WebRtcHideLocalIpsWithMdns',
  '--autoplay-policy=no-user-gesture-required',
];

// One Chromium with fake devices and one interface server for the file; each page in a context of its
// own (its own stored session). Everything is closed after the file's last test.
export function useRoomPages(): { newPage: () => Promise<Page>; url: () => string } {
  let browser: Browser | null = null;
  let server: Awaited<ReturnType<typeof startDistServer>> | null = null;
  const contexts: BrowserContext[] = [];
  beforeAll(async () => {
    server = await startDistServer();
    browser = await chromium.launch({
      executablePath: findChromium(),
      headless: true,
      chromiumSandbox: process.getuid?.() !== 0,
      args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking', ...MEDIA_FLAGS],
    });
  });
  afterAll(async () => {
    for (const c of contexts) await c.close().catch(() => {});
    await browser?.close();
    await server?.close();
  });
  return {
    async newPage() {
      if (!browser || !server) throw new Error('useRoomPages: the browser is not started');
      const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
      contexts.push(context);
      return context.newPage();
    },
    url: () => {
      if (!server) throw new Error('useRoomPages: the interface server is not started');
      return server.url;
    },
  };
}

export interface Crew {
  org: string;
  host: TestUser;
  members: TestUser[];
  meetingId: string;
}

// A company whose owner hosts a new instant meeting, with `memberNames` as workers of the company.
export async function makeCrew(memberNames: string[], title = 'Reunión de prueba'): Promise<Crew> {
  const host = await makeUser('Ana Anfitriona');
  const org = await makeCompany(host, `Sala ${randomUUID().slice(0, 6)}`);
  const members: TestUser[] = [];
  for (const name of memberNames) {
    const member = await makeUser(name);
    await addMember(org, member);
    members.push(member);
  }
  const { data, error } = await host.client.rpc('create_meeting', { p_org: org, p_title: title, p_kind: 'instant' });
  if (error) throw new Error(`create_meeting: ${error.message}`);
  return { org, host, members, meetingId: data as string };
}

export const roomPath = (meetingId: string) => `/reuniones/${meetingId}/sala`;

// Signs `user` in on the room's page and waits for the lobby.
export async function openLobby(page: Page, baseUrl: string, user: TestUser, meetingId: string): Promise<void> {
  await signIn(page, baseUrl, user, roomPath(meetingId));
  await page.getByRole('button', { name: 'Unirme ahora' }).waitFor({ timeout: 30_000 });
}

// From the lobby into the call: presses join and waits for the call view's header.
export async function joinFromLobby(page: Page): Promise<void> {
  const join = page.getByRole('button', { name: 'Unirme ahora' });
  await page.waitForFunction(
    () => {
      const b = [...document.querySelectorAll('button')].find((x) => x.textContent?.includes('Unirme ahora'));
      return b !== undefined && !b.disabled;
    },
    undefined,
    { timeout: 20_000 },
  );
  await join.click();
  await page.getByTestId('call-view').waitFor({ timeout: 30_000 });
}

export async function enterRoom(page: Page, baseUrl: string, user: TestUser, meetingId: string): Promise<void> {
  await openLobby(page, baseUrl, user, meetingId);
  await joinFromLobby(page);
}

// Waits until `page` plays exactly the cameras of `others` on its stage (a tile with a video that has
// frames), leaving out the user's own `self`.
export async function waitForCameras(page: Page, self: string, others: string[], timeout = 40_000): Promise<void> {
  const want = [...others].sort();
  try {
    await page.waitForFunction(
      ([me, expected]) => {
        const playing = [...document.querySelectorAll<HTMLElement>('[data-participant][data-source="camera"]')]
          .filter((t) => t.dataset.participant !== me)
          .filter((t) => {
            const v = t.querySelector('video');
            return v !== null && v.readyState >= 2 && v.videoWidth > 0;
          })
          .map((t) => t.dataset.participant!)
          .sort();
        return JSON.stringify(playing) === JSON.stringify(expected);
      },
      [self, want] as const,
      { timeout, polling: 250 },
    );
  } catch (e) {
    const seen = await page.evaluate(() =>
      [...document.querySelectorAll<HTMLElement>('[data-participant][data-source="camera"]')].map(
        (t) => `${t.dataset.participant}:${t.querySelector('video')?.videoWidth ?? 'no video'}`,
      ),
    );
    throw new Error(`cameras on the stage: ${JSON.stringify(seen)}, expected ${JSON.stringify(want)} playing`, {
      cause: e,
    });
  }
}

// Waits until the cameras of `others` keep decoding on `page` (each tile's decoded frames rise by
// `frames` more) and `count` remote audio streams carry sound (the fake microphone's beep, heard
// through the page's audio elements), so a stalled track or a missing audio renderer fails here.
export async function waitForLiveMedia(
  page: Page,
  self: string,
  others: string[],
  count = others.length,
  frames = 10,
  timeout = 30_000,
): Promise<void> {
  const decoded = () =>
    page.evaluate((me) => {
      const out: Record<string, number> = {};
      for (const t of document.querySelectorAll<HTMLElement>('[data-participant][data-source="camera"]')) {
        const v = t.querySelector('video');
        if (t.dataset.participant !== me && v)
          out[t.dataset.participant!] = v.getVideoPlaybackQuality().totalVideoFrames;
      }
      return out;
    }, self);
  const before = await decoded();
  await expect
    .poll(
      async () => {
        const now = await decoded();
        return others.filter((id) => (now[id] ?? 0) >= (before[id] ?? 0) + frames).sort();
      },
      { timeout },
    )
    .toEqual([...others].sort());
  const heard = await page.evaluate(
    async ([want, limit]) => {
      const ctx = new AudioContext();
      const streams = [...document.querySelectorAll('audio')]
        .map((a) => a.srcObject)
        .filter((s): s is MediaStream => s instanceof MediaStream && s.getAudioTracks().length > 0);
      const meters = streams.map((stream) => {
        const analyser = ctx.createAnalyser();
        analyser.fftSize = 2048;
        ctx.createMediaStreamSource(stream).connect(analyser);
        return { analyser, loud: false };
      });
      const samples = new Float32Array(2048);
      const end = Date.now() + limit;
      while (Date.now() < end && meters.filter((m) => m.loud).length < want) {
        for (const m of meters) {
          m.analyser.getFloatTimeDomainData(samples);
          let sum = 0;
          for (const x of samples) sum += x * x;
          if (Math.sqrt(sum / samples.length) > 0.01) m.loud = true;
        }
        await new Promise((ok) => setTimeout(ok, 20));
      }
      await ctx.close();
      return { streams: streams.length, loud: meters.filter((m) => m.loud).length };
    },
    [count, timeout] as const,
  );
  expect(heard).toEqual({ streams: count, loud: count });
}

// The number the header shows in "<n> en la llamada".
export async function headcount(page: Page): Promise<number> {
  const text = await page.getByTestId('call-headcount').textContent();
  return Number((text ?? '').match(/\d+/)?.[0] ?? NaN);
}
