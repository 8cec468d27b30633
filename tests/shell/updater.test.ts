import { execFileSync } from 'node:child_process';
import { chmodSync, existsSync, readFileSync, writeFileSync } from 'node:fs';
import { createServer, type Server } from 'node:https';
import { join } from 'node:path';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { Session, shellBinary, tempDir, waitFor } from './devtools';

// A loopback HTTPS update server with a certificate and a signing key made for this run.
let dir: string;
let server: Server;
let port: number;
let manifest: object = {};
const requests: string[] = [];
let session: Session | undefined;

const sh = (cmd: string, args: string[]) => execFileSync(cmd, args, { cwd: dir, stdio: 'pipe' });

beforeAll(async () => {
  dir = tempDir('kavix-updater-');
  sh('openssl', ['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes',
    '-keyout', 'key.pem', '-out', 'cert.pem', '-days', '1', '-subj', '/CN=127.0.0.1',
    '-addext', 'subjectAltName=IP:127.0.0.1']);
  sh('minisign', ['-G', '-W', '-f', '-p', 'update.pub', '-s', 'update.key']);
  sh('minisign', ['-G', '-W', '-f', '-p', 'other.pub', '-s', 'other.key']);
  // The installer records its arguments where the test can see them.
  // It removes its own temporary folder, as a real installer would.
  writeFileSync(join(dir, 'package'), `#!/bin/sh\necho "$@" > "${join(dir, 'installed')}"\nrm -rf "$(dirname "$0")"\n`);
  writeFileSync(join(dir, 'package.altered'), `#!/bin/sh\necho "$@" > "${join(dir, 'installed')}"; echo evil\n`);
  sh('minisign', ['-S', '-s', 'update.key', '-m', 'package', '-x', 'package.minisig']);
  sh('minisign', ['-S', '-s', 'other.key', '-m', 'package', '-x', 'package.other.minisig']);
  // Runs the shell and keeps its exit code.
  writeFileSync(join(dir, 'shell-wrapper'), `#!/bin/sh\n"${shellBinary}" "$@"\necho $? > "${join(dir, 'exit-code')}"\n`);
  chmodSync(join(dir, 'shell-wrapper'), 0o755);
  server = createServer({ key: readFileSync(join(dir, 'key.pem')), cert: readFileSync(join(dir, 'cert.pem')) }, (req, res) => {
    requests.push(req.url ?? '');
    const files: Record<string, string> = { '/pkg': 'package', '/pkg-altered': 'package.altered' };
    if (req.url === '/updates/latest.json') {
      res.writeHead(200, { 'content-type': 'application/json' }).end(JSON.stringify(manifest));
    } else if (req.url && files[req.url]) {
      const body = readFileSync(join(dir, files[req.url]!));
      res.writeHead(200, { 'content-type': 'application/octet-stream', 'content-length': body.length }).end(body);
    } else {
      res.writeHead(404).end();
    }
  });
  await new Promise<void>((ok) => server.listen(0, '127.0.0.1', ok));
  port = (server.address() as { port: number }).port;
});
afterAll(async () => { await new Promise((ok) => server?.close(ok)); });
afterEach(async () => { await session?.end(); session = undefined; });

const b64 = (name: string) => readFileSync(join(dir, name)).toString('base64');
const makeManifest = (version: string, url: string, sig: string) => ({
  version, notes: 'Mejoras', pub_date: '2026-12-01T10:00:00Z',
  platforms: { [`linux-${process.arch === 'arm64' ? 'aarch64' : 'x86_64'}`]: { url: `https://127.0.0.1:${port}${url}`, signature: b64(sig) } },
});

async function start(home: string) {
  return Session.start({
    dataHome: home,
    binary: join(dir, 'shell-wrapper'),
    env: {
      KAVIX_TEST_UPDATE_ENDPOINT: `https://127.0.0.1:${port}/updates/latest.json`,
      KAVIX_TEST_UPDATE_PUBKEY: b64('update.pub'),
      KAVIX_TEST_UPDATE_CA: join(dir, 'cert.pem'),
    },
  });
}

const downloadScript = (rid: number) => `(async () => {
  const host = window.__KAVIX_HOST__, events = [];
  const onEvent = host.callback((e) => events.push(e.payload.event === 'Started'
    ? 'Started ' + e.payload.data.contentLength : e.payload.event));
  try { await host.invoke('plugin:updater|download', { rid: ${rid}, onEvent }); }
  catch (e) { return { error: e, events }; }
  return { events };
})()`;

describe('the updater', () => {
  it('checks one address, downloads a signed package and ends with code 0 once its installer started', async () => {
    manifest = makeManifest('1.5.0', '/pkg', 'package.minisig');
    requests.length = 0;
    const home = tempDir('kavix-shell-');
    session = await start(home);
    const found = await session.invoke<{ rid: number; version: string; currentVersion: string; body: string; date: string }>('plugin:updater|check');
    expect(found.ok).toBe(true);
    if (!found.ok) return;
    expect(found.value).toMatchObject({ version: '1.5.0', currentVersion: '1.4.2', body: 'Mejoras', date: '2026-12-01T10:00:00Z' });
    expect(requests).toEqual(['/updates/latest.json']);
    const dl = await session.settle<{ events: string[]; error?: string }>(downloadScript(found.value.rid));
    expect(dl.ok).toBe(true);
    if (!dl.ok) return;
    expect(dl.value.error).toBeUndefined();
    expect(dl.value.events[0]).toBe(`Started ${readFileSync(join(dir, 'package')).length}`);
    expect(dl.value.events.at(-1)).toBe('Finished');
    expect(dl.value.events.slice(1, -1).every((e) => e === 'Progress')).toBe(true);
    await session.invoke('plugin:updater|install', { rid: found.value.rid }).catch(() => undefined);
    await waitFor('the exit code', () => existsSync(join(dir, 'exit-code')));
    expect(readFileSync(join(dir, 'exit-code'), 'utf8').trim()).toBe('0');
    await waitFor('the installer', () => existsSync(join(dir, 'installed')));
    expect(readFileSync(join(dir, 'installed'), 'utf8').trim()).toBe('--passive');
    // Ended without the exit event: no window-state file.
    expect(existsSync(join(home, 'com.kavix.vazedurur', '.window-state.json'))).toBe(false);
  });

  it.each([
    ['an altered package', '/pkg-altered', 'package.minisig'],
    ['a package signed with another key', '/pkg', 'package.other.minisig'],
  ])('refuses %s and never runs it', async (_what, url, sig) => {
    manifest = makeManifest('1.5.0', url, sig);
    session = await start(tempDir('kavix-shell-'));
    const found = await session.invoke<{ rid: number }>('plugin:updater|check');
    if (!found.ok) throw new Error(String(found.error));
    const dl = await session.settle<{ events: string[]; error?: string }>(downloadScript(found.value.rid));
    expect(dl.ok && dl.value.error).toMatch(/^the update package's signature is not valid: /);
    expect(await session.invoke('plugin:updater|install', { rid: found.value.rid }))
      .toEqual({ ok: false, error: 'the update has not been downloaded' });
    expect(await session.invoke('plugin:app|version')).toEqual({ ok: true, value: '1.4.2' });
  });

  it.each([
    ['the same version', () => makeManifest('1.4.2', '/pkg', 'package.minisig'), { ok: true, value: null }],
    ['an older version', () => makeManifest('1.3.9', '/pkg', 'package.minisig'), { ok: true, value: null }],
    ['a manifest without a version', () => ({ notes: 'x' }), { ok: false, error: 'the update manifest is not valid' }],
  ])('answers %s', async (_what, make, answer) => {
    manifest = make();
    session = await start(tempDir('kavix-shell-'));
    expect(await session.invoke('plugin:updater|check')).toEqual(answer);
  });
});
