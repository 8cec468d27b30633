import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';
import { Session, tempDir, waitFor } from './devtools';

let session: Session | undefined;
afterEach(async () => { await session?.end(); session = undefined; });

const stateFile = (home: string) => join(home, 'com.kavix.vazedurur', '.window-state.json');

async function geometry(s: Session) {
  const size = await s.invoke<{ width: number; height: number }>('plugin:window|outer_size');
  const pos = await s.invoke<{ x: number; y: number }>('plugin:window|outer_position');
  const title = await s.invoke<string>('plugin:window|title');
  if (!size.ok || !pos.ok || !title.ok) throw new Error('window queries failed');
  return { ...size.value, ...pos.value, title: title.value };
}

async function closeAndWait(s: Session, home: string) {
  // The page's own way to end the window after a close request; the process may be gone before
  // the answer reaches the driver.
  await s.invoke('plugin:window|destroy').catch(() => undefined);
  await waitFor('the window-state file', () => existsSync(stateFile(home)));
}

describe('window state', () => {
  it('opens centred at 1440 x 900, writes its state on close and restores it at the next start', async () => {
    const home = tempDir('kavix-shell-');
    session = await Session.start({ dataHome: home });
    // Xvfb's screen is 1920 x 1080.
    expect(await geometry(session)).toEqual({ width: 1440, height: 900, x: 240, y: 90, title: 'KAVIX Vazedurur' });
    expect(existsSync(stateFile(home))).toBe(false);
    await closeAndWait(session, home);
    const text = readFileSync(stateFile(home), 'utf8');
    expect(JSON.parse(text)).toEqual({ main: {
      width: 1440, height: 900, x: 240, y: 90, prev_x: 0, prev_y: 0,
      maximized: false, visible: true, decorated: true, fullscreen: false } });
    expect(text).toContain('\n  "main": {\n    "width": 1440,');
    await session.end();

    const saved = { main: { width: 1100, height: 750, x: 40, y: 30, prev_x: 240, prev_y: 90,
      maximized: false, visible: true, decorated: true, fullscreen: false } };
    writeFileSync(stateFile(home), JSON.stringify(saved, null, 2));
    session = await Session.start({ dataHome: home });
    expect(await geometry(session)).toEqual({ width: 1100, height: 750, x: 40, y: 30, title: 'KAVIX Vazedurur' });
    await session.invoke('plugin:window|destroy').catch(() => undefined);
    await waitFor('the rewritten state', () => {
      try { return JSON.parse(readFileSync(stateFile(home), 'utf8')).main.width === 1100; } catch { return false; }
    });
    expect(JSON.parse(readFileSync(stateFile(home), 'utf8')).main).toMatchObject({ width: 1100, height: 750, x: 40, y: 30 });
  });

  it('tells the window manager its least size, 1024 x 680, and records sizes and moves while it lives', async () => {
    const home = tempDir('kavix-shell-');
    session = await Session.start({ dataHome: home });
    // Keeping to it is the window manager's part (there is none on the virtual display).
    expect(execFileSync('xprop', ['-id', session.windowId(), 'WM_NORMAL_HINTS'], { encoding: 'utf8' }))
      .toMatch(/program specified minimum size: 1024 by 680/);
    session.placeWindow({ x: 100, y: 50, width: 1200, height: 760 });
    await waitFor('the new place', async () => {
      const g = await geometry(session!);
      return g.width === 1200 && g.height === 760 && g.x === 100 && g.y === 50;
    });
    await closeAndWait(session, home);
    expect(JSON.parse(readFileSync(stateFile(home), 'utf8')).main).toEqual({
      width: 1200, height: 760, x: 100, y: 50, prev_x: 240, prev_y: 90,
      maximized: false, visible: true, decorated: true, fullscreen: false });
  });

  it('holds the close while the page listens for close requests', async () => {
    const home = tempDir('kavix-shell-');
    session = await Session.start({ dataHome: home });
    const heard = await session.settle<string>(`new Promise(async (done) => {
      const host = window.__KAVIX_HOST__;
      const handler = host.callback((e) => done(e.event));
      await host.invoke('plugin:event|listen', { event: 'window://close-requested', handler });
      window.close();
    })`);
    expect(heard).toEqual({ ok: true, value: 'window://close-requested' });
    // Still open: the page has not confirmed.
    expect(await session.invoke('plugin:app|version')).toEqual({ ok: true, value: '1.4.2' });
    expect(existsSync(stateFile(home))).toBe(false);
    await closeAndWait(session, home);
  });
});
