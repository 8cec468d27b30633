// One Chromium and one server of the built interface for the tests of a file: started before its
// first test, closed after its last. The returned function gives both while the file runs.
import { afterAll, beforeAll } from 'vitest';
import type { Browser } from 'playwright-core';
import { launchChromium } from './chromium';
import { startDistServer } from './dist-server';

export interface BrowserRig {
  browser: Browser;
  url: string;
}

export function useBrowser(): () => BrowserRig {
  let rig: BrowserRig | null = null;
  let server: Awaited<ReturnType<typeof startDistServer>> | null = null;
  let browser: Browser | null = null;
  beforeAll(async () => {
    server = await startDistServer();
    browser = await launchChromium();
    rig = { browser, url: server.url };
  });
  afterAll(async () => {
    rig = null;
    await browser?.close();
    await server?.close();
  });
  return () => {
    if (!rig) throw new Error('useBrowser: the browser is not started');
    return rig;
  };
}
