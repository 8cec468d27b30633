import { describe, expect, test } from 'vitest';
import type { Page } from 'playwright-core';
import { existsSync, readFileSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { join } from 'node:path';
import { useBrowser } from '../support/browser';
import { distDir } from '../support/dist-server';

const rig = useBrowser();

// The policy the shell sends with the document, printed by the shell's own builder from its build
// configuration (backend origin and media domain).
function shellPolicy(): string {
  const tool = fileURLToPath(new URL('../../build/shell/kavix-shell-policy', import.meta.url));
  if (!existsSync(tool)) throw new Error(`${tool} was not built: run scripts/build`);
  return execFileSync(tool, { encoding: 'utf8' }).trim();
}
const POLICY = shellPolicy();

// Opens the document under the policy, recording every violation, with `before` run first in the page.
async function open(options: { before?: () => void; colorScheme?: 'light' | 'dark' } = {}) {
  const { browser, url: address } = rig();
  const context = await browser.newContext({ colorScheme: options.colorScheme ?? 'light' });
  const page = await context.newPage();
  await page.route(
    (url) => url.pathname === '/' || url.pathname.endsWith('.html'),
    async (route) => {
      const response = await route.fetch();
      await route.fulfill({ response, headers: { ...response.headers(), 'content-security-policy': POLICY } });
    },
  );
  await page.addInitScript(() => {
    (window as unknown as { violations: string[] }).violations = [];
    document.addEventListener('securitypolicyviolation', (e) => {
      (window as unknown as { violations: string[] }).violations.push(`${e.violatedDirective} ${e.blockedURI}`);
    });
  });
  if (options.before) await page.addInitScript(options.before);
  await page.goto(address);
  await page.waitForFunction(() => (document.getElementById('root')?.childElementCount ?? 0) > 0);
  return page;
}

const bodyColours = (page: Page) =>
  page.evaluate(() => {
    const style = getComputedStyle(document.body);
    return {
      theme: document.documentElement.dataset.theme,
      bg: style.backgroundColor,
      fg: style.color,
      scheme: getComputedStyle(document.documentElement).colorScheme,
    };
  });

describe('the document', () => {
  test('is the Spanish shell page: one module script and one style sheet from /assets, nothing inline', () => {
    const html = readFileSync(join(distDir(), 'index.html'), 'utf8');
    expect(html).toMatch(/<html lang="es" data-theme="light">/);
    expect(html).toContain('<link rel="icon" type="image/svg+xml" href="/kavix-mark.svg"');
    expect(html).toContain('<title>KAVIX Vazedurur</title>');
    const scripts = [...html.matchAll(/<script\b[^>]*>/g)].map((m) => m[0]);
    expect(scripts).toHaveLength(1);
    expect(scripts[0]).toMatch(/type="module" crossorigin src="\/assets\/[^"]+\.js"/);
    expect(html.match(/<link rel="stylesheet"[^>]*href="\/assets\/[^"]+\.css"/g)).toHaveLength(1);
    expect(html).not.toMatch(/<style|style="|<script>[^<]/);
    expect(html).toMatch(/<body>\s*<div id="root"><\/div>\s*<\/body>/);
  });

  test('the host modules stay out of the main bundle, loaded only when used', () => {
    const html = readFileSync(join(distDir(), 'index.html'), 'utf8');
    const main = readFileSync(join(distDir(), html.match(/src="\/([^"]+\.js)"/)![1]!), 'utf8');
    for (const command of [
      'plugin:store|load',
      'plugin:window|start_dragging',
      'plugin:updater|check',
      'plugin:deep-link|get_current',
      'plugin:notification|notify',
      'plugin:process|restart',
      'plugin:opener|open_url',
    ]) {
      expect(main, command).not.toContain(command);
    }
  });

  test('renders light by default, under the policy, in Inter', async () => {
    const page = await open();
    expect(await page.title()).toBe('KAVIX Vazedurur');
    expect(await bodyColours(page)).toEqual({
      theme: 'light',
      bg: 'rgb(245, 247, 247)',
      fg: 'rgb(19, 34, 47)',
      scheme: 'light',
    });
    const font = await page.evaluate(async () => {
      const faces = await document.fonts.load('16px "Inter Variable"', 'Aá');
      return { family: getComputedStyle(document.body).fontFamily, loaded: faces.length };
    });
    expect(font.family.startsWith('"Inter Variable"')).toBe(true);
    expect(font.loaded).toBeGreaterThan(0);
    expect(await page.evaluate(() => (window as unknown as { violations: string[] }).violations)).toEqual([]);
    await page.context().close();
  });

  test('renders dark when dark is chosen', async () => {
    const page = await open({ before: () => localStorage.setItem('kavix-appearance', 'dark') });
    expect(await bodyColours(page)).toEqual({
      theme: 'dark',
      bg: 'rgb(13, 20, 22)',
      fg: 'rgb(232, 239, 238)',
      scheme: 'dark',
    });
    await page.context().close();
  });

  test('with "system" it follows the operating system without a reload', async () => {
    const page = await open({ before: () => localStorage.setItem('kavix-appearance', 'system'), colorScheme: 'dark' });
    expect((await bodyColours(page)).theme).toBe('dark');
    await page.emulateMedia({ colorScheme: 'light' });
    await expect.poll(async () => (await bodyColours(page)).bg).toBe('rgb(245, 247, 247)');
    await page.emulateMedia({ colorScheme: 'dark' });
    await expect.poll(async () => (await bodyColours(page)).bg).toBe('rgb(13, 20, 22)');
    await page.context().close();
  });

  test('text selection is off on labels and on for inputs and marked text', async () => {
    const page = await open();
    const selection = await page.evaluate(() => {
      const host = document.createElement('div');
      host.innerHTML =
        '<label id="l">Nombre</label><input id="i"><textarea id="t"></textarea>' +
        '<p data-selectable id="m">Hola <b id="mb">equipo</b></p><span class="selectable" id="c">abc</span>';
      document.body.append(host);
      const pick = (id: string) => getComputedStyle(document.getElementById(id)!).userSelect;
      const result = Object.fromEntries(['l', 'i', 't', 'm', 'mb', 'c'].map((id) => [id, pick(id)]));
      host.remove();
      return result;
    });
    expect(selection).toEqual({ l: 'none', i: 'text', t: 'text', m: 'text', mb: 'text', c: 'text' });
    await page.context().close();
  });

  test('utilities resolve to the tokens of the set in force, with opacity suffixes', async () => {
    const page = await open();
    const styles = await page.evaluate(() => {
      const host = document.createElement('div');
      host.innerHTML =
        '<div class="bg-surface rounded-card shadow-card" id="light"></div>' +
        '<div data-theme="dark"><div class="bg-surface text-muted" id="dark"></div></div>' +
        '<div class="bg-black/40" id="half"></div><div class="skeleton" id="sk"></div>' +
        '<input class="placeholder:text-muted/70" placeholder="Buscar" id="tint">' +
        '<div data-theme="dark"><input class="placeholder:text-muted/70" placeholder="Buscar" id="darkTint"></div>';
      document.body.append(host);
      const css = (id: string) => getComputedStyle(document.getElementById(id)!);
      const result = {
        light: css('light').backgroundColor,
        radius: css('light').borderRadius,
        shadow: css('light').boxShadow !== 'none',
        dark: css('dark').backgroundColor,
        darkText: css('dark').color,
        half: css('half').backgroundColor,
        tint: getComputedStyle(document.getElementById('tint')!, '::placeholder').color,
        darkTint: getComputedStyle(document.getElementById('darkTint')!, '::placeholder').color,
        skeleton: [
          css('sk').backgroundColor,
          css('sk').borderRadius,
          css('sk').animationName,
          css('sk').animationDuration,
        ],
      };
      host.remove();
      return result;
    });
    expect(styles).toMatchObject({
      light: 'rgb(255, 255, 255)',
      radius: '16px',
      shadow: true,
      dark: 'rgb(20, 30, 33)',
      darkText: 'rgb(147, 163, 166)',
      skeleton: ['rgb(240, 244, 244)', '8px', 'kavix-pulse', '1.6s'],
    });
    expect(styles.half).toMatch(/0\.4\)$/);
    // A token with an opacity suffix keeps the token's own colour, of the set in force.
    expect(styles.tint).not.toBe(styles.darkTint);
    expect([styles.tint, styles.darkTint]).toEqual([
      expect.stringMatching(/0\.7\)$/),
      expect.stringMatching(/0\.7\)$/),
    ]);
    await page.context().close();
  });

  test('the mark is the drawn image of 785 by 645', async () => {
    const page = await open();
    const mark = await page.evaluate(async () => {
      const text = await (await fetch('/kavix-mark.svg')).text();
      const svg = new DOMParser().parseFromString(text, 'image/svg+xml').documentElement;
      const img = new Image();
      img.src = '/kavix-mark.svg';
      await img.decode();
      return {
        viewBox: svg.getAttribute('viewBox'),
        role: svg.getAttribute('role'),
        label: svg.getAttribute('aria-label'),
        gradients: [...svg.querySelectorAll('linearGradient')].map((g) => g.id),
        shapes: [...svg.children]
          .filter((e) => e.tagName !== 'defs')
          .map((e) => `${e.tagName}:${e.getAttribute('fill') ?? e.getAttribute('stroke')}`),
        ratio: img.naturalHeight / img.naturalWidth,
      };
    });
    expect(mark).toEqual({
      viewBox: '0 0 785 645',
      role: 'img',
      label: 'KAVIX Vazedurur',
      gradients: ['km-left', 'km-mid', 'km-right', 'km-head-l', 'km-head-r'],
      shapes: [
        'circle:url(#km-head-l)',
        'circle:url(#km-head-r)',
        'line:url(#km-mid)',
        'line:url(#km-left)',
        'line:url(#km-right)',
      ],
      ratio: expect.closeTo(645 / 785, 2),
    });
    await page.context().close();
  });
});
