import { afterAll, beforeAll, expect, test } from 'vitest';
import type { Browser } from 'playwright-core';
import { launchChromium } from '../support/chromium';
import { startDistServer } from '../support/dist-server';

let browser: Browser;
let server: Awaited<ReturnType<typeof startDistServer>>;

beforeAll(async () => {
  server = await startDistServer();
  browser = await launchChromium();
});
afterAll(async () => {
  await browser?.close();
  await server?.close();
});

test('the built document renders in Chromium', async () => {
  const page = await browser.newPage();
  await page.goto(server.url);
  await expect.poll(() => page.title()).toBe('KAVIX Vazedurur');
  await page.close();
});
