import { spawnSync } from 'node:child_process';
import { existsSync, readFileSync, readdirSync, symlinkSync } from 'node:fs';
import { join } from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';
import { Session, shellBinary, tempDir, waitFor } from './devtools';

let session: Session | undefined;
afterEach(async () => { await session?.end(); session = undefined; });

describe('start-up and exit', () => {
  it('aborts with the build message when the application cannot be built', () => {
    const home = tempDir('kavix-shell-');
    const env: NodeJS.ProcessEnv = { ...process.env, XDG_DATA_HOME: home };
    delete env.DISPLAY;
    delete env.WAYLAND_DISPLAY;
    const r = spawnSync(shellBinary, [], { env, encoding: 'utf8', timeout: 20_000 });
    expect(r.signal).toBe('SIGABRT');
    expect(r.stderr).toMatch(/^thread 'kavix-vazeduru.*' failed at .*:\d+:\nerror al iniciar KAVIX Vazedurur: /m);
    // Nothing saved on an abort.
    expect(existsSync(join(home, 'com.kavix.vazedurur', '.window-state.json'))).toBe(false);
  });

  it('saves open stores when the application ends through its event loop', async () => {
    const home = tempDir('kavix-shell-');
    session = await Session.start({ dataHome: home });
    const rid = await session.invoke<number>('plugin:store|load', { path: 'prefs.json', options: { autoSave: false } });
    if (!rid.ok) throw new Error(String(rid.error));
    await session.invoke('plugin:store|set', { rid: rid.value, key: 'tema', value: 'oscuro' });
    const file = join(home, 'com.kavix.vazedurur', 'prefs.json');
    expect(existsSync(file)).toBe(false);
    await session.invoke('plugin:window|destroy').catch(() => undefined);
    await waitFor('the store file', () => existsSync(file));
    expect(JSON.parse(readFileSync(file, 'utf8'))).toEqual({ tema: 'oscuro' });
  });
});

// Processes of the shell binary whose application folder lives under `home`.
function shellsUsing(home: string): number[] {
  const found: number[] = [];
  for (const d of readdirSync('/proc')) {
    if (!/^\d+$/.test(d)) continue;
    try {
      if (!readFileSync(`/proc/${d}/cmdline`, 'utf8').startsWith(shellBinary)) continue;
      if (readFileSync(`/proc/${d}/environ`, 'utf8').split('\0').includes(`XDG_DATA_HOME=${home}`)) found.push(Number(d));
    } catch { /* gone */ }
  }
  return found;
}

describe('restart', () => {
  it('ends through the event loop (state saved) and starts the application again', async () => {
    const home = tempDir('kavix-shell-');
    session = await Session.start({ dataHome: home });
    const [first] = shellsUsing(home);
    expect(first).toBeGreaterThan(0);
    await session.invoke('plugin:process|restart').catch(() => undefined);
    await waitFor('the window-state file', () => existsSync(join(home, 'com.kavix.vazedurur', '.window-state.json')));
    const second = await waitFor('the new process', () => shellsUsing(home).find((p) => p !== first));
    try {
      await waitFor('the old process to end', () => !shellsUsing(home).includes(first!));
    } finally {
      process.kill(second, 'SIGTERM');
    }
  });
});

describe('links in the page', () => {
  it('takes over only new-window or modified clicks on web, mail and phone links', async () => {
    // The system's data folders without their application entries: no handler exists for any
    // scheme, so nothing is actually opened.
    const data = tempDir('kavix-xdg-');
    for (const keep of ['glib-2.0', 'icons', 'themes', 'mime', 'fonts', 'X11'])
      if (existsSync(join('/usr/share', keep))) symlinkSync(join('/usr/share', keep), join(data, keep));
    const config = tempDir('kavix-xdg-config-');
    session = await Session.start({ dataHome: tempDir('kavix-shell-'),
      env: { XDG_DATA_DIRS: data, XDG_CONFIG_HOME: config, XDG_CONFIG_DIRS: config } });
    const taken = await session.execute<Record<string, boolean>>(`
      const click = (href, target, init) => {
        const a = document.createElement('a');
        a.href = href;
        if (target) a.target = target;
        a.textContent = 'x';
        document.body.appendChild(a);
        a.addEventListener('click', (e) => { if (init.page) e.preventDefault(); });
        const ev = new MouseEvent('click', { bubbles: true, cancelable: true, button: init.button || 0,
          ctrlKey: !!init.ctrl, shiftKey: !!init.shift, metaKey: !!init.meta, altKey: !!init.alt });
        const inner = document.createElement('span');
        a.appendChild(inner);
        inner.dispatchEvent(ev);
        a.remove();
        return ev.defaultPrevented && !init.page;
      };
      const stop = (e) => e.preventDefault();
      return {
        blankHttps: click('https://127.0.0.1:9/a', '_blank', {}),
        blankMail: click('mailto:ana@kavix.test', '_blank', {}),
        blankTel: click('tel:+34600000000', '_blank', {}),
        ctrlHttps: click('https://127.0.0.1:9/b', '', { ctrl: true }),
        shiftHttp: click('http://127.0.0.1:9/c', '', { shift: true }),
        sameWindowHttps: click('https://127.0.0.1:9/d', '', {}),
        blankFile: click('file:///etc/hosts', '_blank', {}),
        metaBlank: click('https://127.0.0.1:9/e', '_blank', { meta: true }),
        altBlank: click('https://127.0.0.1:9/f', '_blank', { alt: true }),
        middleButton: click('https://127.0.0.1:9/g', '_blank', { button: 1 }),
        handledByPage: click('https://127.0.0.1:9/h', '_blank', { page: true }),
      };`);
    expect(taken).toEqual({
      blankHttps: true, blankMail: true, blankTel: true, ctrlHttps: true, shiftHttp: true,
      sameWindowHttps: false, blankFile: false, metaBlank: false, altBlank: false, middleButton: false,
      handledByPage: false,
    });
  });
});
