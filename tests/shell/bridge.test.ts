import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { join } from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';
import { Session, tempDir, waitFor } from './devtools';

let session: Session | undefined;
afterEach(async () => { await session?.end(); session = undefined; });

const appFolder = (home: string) => join(home, 'com.kavix.vazedurur');

// A page expression that sends one message to the bridge's address itself, with `key` (a variable
// in the page) as its invoke key when it is set; it settles with the answer or "unreachable".
const rawCall = (address: string, message: unknown) => `new Promise((ok) => {
  const r = new XMLHttpRequest();
  r.open('GET', ${JSON.stringify(address)} + '?' + encodeURIComponent(${JSON.stringify(JSON.stringify(message))}));
  if (key) r.setRequestHeader('X-Kavix-Key', key);
  r.onload = () => ok(JSON.parse(r.responseText));
  r.onerror = () => ok('unreachable');
  r.send();
})`;

describe('the host bridge', () => {
  it('refuses commands off the allow-list, bad keys and unknown own commands, and keeps running', async () => {
    session = await Session.start({ dataHome: tempDir('kavix-shell-') });
    const refused = await Promise.all([
      session.invoke('plugin:window|set_size', { width: 10, height: 10 }),
      session.invoke('plugin:window|close'),
      session.invoke('plugin:process|exit', { code: 3 }),
      session.invoke('plugin:opener|open_url', { url: 'file:///etc/passwd' }),
      session.invoke('system_idle_secondz'),
    ]);
    expect(refused).toEqual([
      { ok: false, error: 'Command plugin:window|set_size not allowed by ACL' },
      { ok: false, error: 'Command plugin:window|close not allowed by ACL' },
      { ok: false, error: 'Command plugin:process|exit not allowed by ACL' },
      { ok: false, error: 'Not allowed to open url file:///etc/passwd' },
      { ok: false, error: 'command system_idle_secondz not found' },
    ]);
    // Straight to the channel without the bridge's key, or with another one.
    const raw = await session.settle<unknown>(`Promise.all([undefined, '00000000000000000000'].map((key) =>
      ${rawCall('/__kavix_ipc__', { cmd: 'plugin:app|version', args: {} })}))`);
    expect(raw).toEqual({ ok: true, value: [
      { ok: false, error: 'command plugin:app|version refused: invalid invoke key' },
      { ok: false, error: 'command plugin:app|version refused: invalid invoke key' },
    ] });
    // The key is not left where page scripts could read it.
    expect(await session.execute('return window.__KAVIX_KEY__ === undefined')).toBe(true);
    expect(await session.invoke('plugin:app|version')).toEqual({ ok: true, value: '1.4.2' });
    expect(await session.invoke('plugin:app|name')).toEqual({ ok: true, value: 'KAVIX Vazedurur' });
    expect(await session.invoke('plugin:app|identifier')).toEqual({ ok: true, value: 'com.kavix.vazedurur' });
  });

  it('answers system_idle_seconds with a number of seconds whatever the arguments', async () => {
    session = await Session.start({ dataHome: tempDir('kavix-shell-') });
    const plain = await session.invoke<number | null>('system_idle_seconds');
    const withArgs = await session.invoke<number | null>('system_idle_seconds', { ignored: [1, 2, 3] });
    for (const answer of [plain, withArgs]) {
      expect(answer.ok).toBe(true);
      if (!answer.ok) continue;
      // Xvfb has the screen-saver extension: a real reading, not null.
      expect(typeof answer.value).toBe('number');
      expect(answer.value).toBeGreaterThanOrEqual(0);
      expect(Math.round((answer.value as number) * 1000)).toBeCloseTo((answer.value as number) * 1000, 6);
    }
    // Nobody touches the virtual display: the idle time keeps growing with the clock.
    await new Promise((ok) => setTimeout(ok, 1200));
    const later = await session.invoke<number>('system_idle_seconds');
    if (!plain.ok || !later.ok) throw new Error('idle query failed');
    expect(later.value - (plain.value as number)).toBeGreaterThan(1.0);
    expect(later.value - (plain.value as number)).toBeLessThan(5);
  });

  it('keeps a store in kavix-session.json in the application folder', async () => {
    const home = tempDir('kavix-shell-');
    session = await Session.start({ dataHome: home });
    // The page's own client keeps its session in this file and drops an entry it cannot use: the
    // test writes only once that client has read the file and shows the sign-in form.
    await waitFor('the sign-in form', () => session!.execute<boolean>("return !!document.querySelector('form input[type=password]')"));
    const rid = await session.invoke<number>('plugin:store|load', { path: 'kavix-session.json', options: { autoSave: 200, defaults: {} } });
    expect(rid.ok).toBe(true);
    const id = (rid as { value: number }).value;
    const session_ = { access_token: 'tok', user: { email: 'ana@kavix.test' } };
    expect(await session.invoke('plugin:store|set', { rid: id, key: 'kavix-auth', value: session_ })).toEqual({ ok: true, value: null });
    expect(await session.invoke('plugin:store|get', { rid: id, key: 'kavix-auth' })).toEqual({ ok: true, value: [session_, true] });
    expect(await session.invoke('plugin:store|get', { rid: id, key: 'missing' })).toEqual({ ok: true, value: [null, false] });
    expect(await session.invoke('plugin:store|save', { rid: id })).toEqual({ ok: true, value: null });
    const file = join(appFolder(home), 'kavix-session.json');
    const text = readFileSync(file, 'utf8');
    expect(JSON.parse(text)).toEqual({ 'kavix-auth': session_ });
    expect(text).toBe(JSON.stringify(JSON.parse(text), null, 2));  // indented by two spaces
    // Loading the same path again gives the same store.
    expect(await session.invoke('plugin:store|load', { path: 'kavix-session.json' })).toEqual({ ok: true, value: id });
    expect(await session.invoke('plugin:store|delete', { rid: id, key: 'kavix-auth' })).toEqual({ ok: true, value: true });
    // The automatic save writes the deletion on its own.
    await waitFor('the automatic save', () => readFileSync(file, 'utf8') === '{}');
    // Nothing outside the application folder.
    const escapes = await Promise.all(['../escape.json', '/tmp/escape.json', 'a/../../escape.json'].map(
      (path) => session!.invoke('plugin:store|load', { path })));
    for (const [i, path] of ['../escape.json', '/tmp/escape.json', 'a/../../escape.json'].entries())
      expect(escapes[i]).toEqual({ ok: false, error: `store path not allowed: ${path}` });
    expect(existsSync(join(home, 'escape.json'))).toBe(false);
    expect(await session.invoke('plugin:store|get', { rid: 9999, key: 'x' })).toEqual({ ok: false, error: 'resource id 9999 is invalid' });
  });

  it('delivers page events to listeners until they unlisten', async () => {
    session = await Session.start({ dataHome: tempDir('kavix-shell-') });
    // Events reach the page in the order they are emitted: once a later event has arrived at another
    // listener, an earlier one would have arrived before it.
    const got = await session.settle<unknown>(`(async () => {
      const host = window.__KAVIX_HOST__, seen = [];
      let marked;
      const mark = new Promise((ok) => { marked = ok; });
      const handler = host.callback((e) => seen.push([e.event, e.payload]));
      const marker = host.callback((e) => { seen.push([e.event, e.payload]); marked(); });
      const id = await host.invoke('plugin:event|listen', { event: 'kavix://probe', handler });
      await host.invoke('plugin:event|listen', { event: 'kavix://after', handler: marker });
      await host.invoke('plugin:event|emit', { event: 'kavix://probe', payload: { n: 1 } });
      await host.invoke('plugin:event|unlisten', { event: 'kavix://probe', eventId: id });
      await host.invoke('plugin:event|emit', { event: 'kavix://probe', payload: { n: 2 } });
      await host.invoke('plugin:event|emit', { event: 'kavix://after', payload: { n: 3 } });
      await mark;
      return seen;
    })()`);
    expect(got).toEqual({ ok: true, value: [['kavix://probe', { n: 1 }], ['kavix://after', { n: 3 }]] });
  });

  it('keeps a damaged store file aside once and starts that store from its defaults', async () => {
    const home = tempDir('kavix-shell-');
    mkdirSync(appFolder(home), { recursive: true, mode: 0o700 });
    // (Not the session store, which the interface opens itself at start, with its own defaults.)
    const file = join(appFolder(home), 'prefs.json');
    writeFileSync(file, '{"kavix-auth": {"access_token": "to');
    session = await Session.start({ dataHome: home });
    const load = { path: 'prefs.json', options: { autoSave: false, defaults: { tema: 'claro' } } };
    const rid = await session.invoke<number>('plugin:store|load', load);
    if (!rid.ok) throw new Error(String(rid.error));
    expect(await session.invoke('plugin:store|entries', { rid: rid.value })).toEqual({ ok: true, value: [['tema', 'claro']] });
    const aside = readdirSync(appFolder(home)).filter((n) => n.startsWith('prefs.json.damaged-'));
    expect(aside).toHaveLength(1);
    expect(readFileSync(join(appFolder(home), aside[0]!), 'utf8')).toBe('{"kavix-auth": {"access_token": "to');
    expect(existsSync(file)).toBe(false);
    await waitFor('the log line', () => session!.log().includes(
      `store prefs.json: the file did not hold a JSON object; kept as ${aside[0]}, defaults used`));
    // The store works again: a save writes a sound file, and a reload finds nothing to set aside.
    await session.invoke('plugin:store|set', { rid: rid.value, key: 'tema', value: 'oscuro' });
    expect(await session.invoke('plugin:store|save', { rid: rid.value })).toEqual({ ok: true, value: null });
    expect(JSON.parse(readFileSync(file, 'utf8'))).toEqual({ tema: 'oscuro' });
    expect(await session.invoke('plugin:store|reload', { rid: rid.value })).toEqual({ ok: true, value: null });
    expect(readdirSync(appFolder(home)).filter((n) => n.includes('.damaged-'))).toHaveLength(1);
  });

  it('gives the page a notification object that is always granted', async () => {
    session = await Session.start({ dataHome: tempDir('kavix-shell-') });
    const r = await session.settle<unknown>(`(async () => {
      const before = Notification.permission;
      let readonly = '';
      try { Notification.permission = 'denied'; } catch (e) { readonly = e.message; }
      const n = new Notification('Hola');
      const asked = await Notification.requestPermission();
      const granted = await window.__KAVIX_HOST__.invoke('plugin:notification|is_permission_granted');
      return [before, readonly, n.title, asked, granted, Notification.permission];
    })()`);
    expect(r).toEqual({ ok: true, value: ['granted', 'Readonly property', 'Hola', 'granted', true, 'granted'] });
  });
});

describe('a document of another origin', () => {
  it('gets no bridge, and its calls are refused', async () => {
    const server = createServer((_req, res) => res.writeHead(200, { 'content-type': 'text/html' })
      .end('<!doctype html><title>remote</title><p>remote</p>'));
    await new Promise<void>((ok) => server.listen(0, '127.0.0.1', ok));
    try {
      session = await Session.start({ dataHome: tempDir('kavix-shell-') });
      const url = `http://127.0.0.1:${(server.address() as { port: number }).port}/`;
      await session.navigate(url);
      await waitFor('the remote document', async () => (await session!.title().catch(() => '')) === 'remote');
      expect(await session.execute('return window.__KAVIX_HOST__ === undefined && window.__KAVIX_KEY__ === undefined')).toBe(true);
      // Without the key, whatever it sends is refused.
      const tries = await session.settle<unknown>(`Promise.all([undefined, '00000000000000000000'].map((key) =>
        ${rawCall('kavix-app://localhost/__kavix_ipc__', { cmd: 'plugin:store|load', args: { path: 'x.json' } })}))`);
      const refused = { ok: false, error: 'command plugin:store|load refused: invalid invoke key' };
      expect(tries).toEqual({ ok: true, value: [refused, refused] });
    } finally {
      await new Promise((ok) => server.close(ok));
    }
  });
});

describe('deep links', () => {
  it.each([
    [['kavix://reunion?codigo=ABC-123'], ['kavix://reunion?codigo=ABC-123']],
    [['kavix://reunion?codigo=ABC-123', 'extra'], null],
    [['https://kavix.example/reunion'], null],
    [[], null],
  ])('a launch with %j gives %j', async (args, current) => {
    session = await Session.start({ dataHome: tempDir('kavix-shell-'), args });
    expect(await session.invoke('plugin:deep-link|get_current')).toEqual({ ok: true, value: current });
  });
});
