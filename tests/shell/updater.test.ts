import { execFileSync } from 'node:child_process';
import { chmodSync, existsSync, readFileSync, writeFileSync } from 'node:fs';
import { createServer as createHttpServer } from 'node:http';
import { createServer, type Server } from 'node:https';
import { join } from 'node:path';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { Session, shellBinary, tempDir, waitFor } from './devtools';

// A loopback HTTPS update server with a certificate and a signing key made for this run.
let dir: string;
let server: Server;
let port: number;
let manifest: object = {};
// How the manifest is answered: whole with its length (the default), or streamed without one.
let manifestAnswer: ((res: import('node:http').ServerResponse) => void) | undefined;
const requests: string[] = [];
// A plain-http server a redirect may point at; it must never be asked.
let plain: import('node:http').Server;
let plainPort = 0;
const plainRequests: string[] = [];
let session: Session | undefined;

const sh = (cmd: string, args: string[]) => execFileSync(cmd, args, { cwd: dir, stdio: 'pipe' });

beforeAll(async () => {
  dir = tempDir('kavix-updater-');
  sh('openssl', ['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes',
    '-keyout', 'key.pem', '-out', 'cert.pem', '-days', '1', '-subj', '/CN=127.0.0.1',
    '-addext', 'subjectAltName=IP:127.0.0.1']);
  sh('minisign', ['-G', '-W', '-f', '-p', 'update.pub', '-s', 'update.key']);
  sh('minisign', ['-G', '-W', '-f', '-p', 'other.pub', '-s', 'other.key']);
  // The installer records its arguments where the test case can see them (each case names its own
  // file in the environment the shell passes on). It removes its own temporary folder, as a real
  // installer would.
  writeFileSync(join(dir, 'package'), '#!/bin/sh\necho "$@" > "$KAVIX_TEST_INSTALLED"\nrm -rf "$(dirname "$0")"\n');
  writeFileSync(join(dir, 'package.altered'), '#!/bin/sh\necho "$@" > "$KAVIX_TEST_INSTALLED"; echo evil\n');
  sh('minisign', ['-S', '-s', 'update.key', '-m', 'package', '-x', 'package.minisig']);
  sh('minisign', ['-S', '-s', 'other.key', '-m', 'package', '-x', 'package.other.minisig']);
  // Runs the shell and keeps its exit code.
  writeFileSync(join(dir, 'shell-wrapper'), `#!/bin/sh\n"${shellBinary}" "$@"\necho $? > "$KAVIX_TEST_EXIT_CODE"\n`);
  chmodSync(join(dir, 'shell-wrapper'), 0o755);
  server = createServer({ key: readFileSync(join(dir, 'key.pem')), cert: readFileSync(join(dir, 'cert.pem')) }, (req, res) => {
    requests.push(req.url ?? '');
    const files: Record<string, string> = { '/pkg': 'package', '/pkg-altered': 'package.altered' };
    if (req.url === '/updates/latest.json') {
      if (manifestAnswer) manifestAnswer(res);
      else res.writeHead(200, { 'content-type': 'application/json' }).end(JSON.stringify(manifest));
    } else if (req.url === '/pkg-to-http') {
      res.writeHead(302, { location: `http://127.0.0.1:${plainPort}/pkg` }).end();
    } else if (req.url && files[req.url]) {
      const body = readFileSync(join(dir, files[req.url]!));
      res.writeHead(200, { 'content-type': 'application/octet-stream', 'content-length': body.length }).end(body);
    } else {
      res.writeHead(404).end();
    }
  });
  await new Promise<void>((ok) => server.listen(0, '127.0.0.1', ok));
  port = (server.address() as { port: number }).port;
  plain = createHttpServer((req, res) => {
    plainRequests.push(req.url ?? '');
    const body = readFileSync(join(dir, 'package'));
    res.writeHead(200, { 'content-length': body.length }).end(body);
  });
  await new Promise<void>((ok) => plain.listen(0, '127.0.0.1', ok));
  plainPort = (plain.address() as { port: number }).port;
});
afterAll(async () => {
  await new Promise((ok) => server?.close(ok));
  await new Promise((ok) => plain?.close(ok));
});
afterEach(async () => {
  await session?.end();
  session = undefined;
  manifestAnswer = undefined;
});

const b64 = (name: string) => readFileSync(join(dir, name)).toString('base64');
const makeManifest = (version: string, url: string, sig: string) => ({
  version, notes: 'Mejoras', pub_date: '2026-12-01T10:00:00Z',
  platforms: { [`linux-${process.arch === 'arm64' ? 'aarch64' : 'x86_64'}`]: {
    url: url.startsWith('http') ? url : `https://127.0.0.1:${port}${url}`, signature: b64(sig) } },
});

// One case's own folder: its application folder, the installer's record and the shell's exit code.
interface Run { home: string; installed: string; exitCode: string }
function newRun(): Run {
  const d = tempDir('kavix-updater-case-');
  return { home: join(d, 'home'), installed: join(d, 'installed'), exitCode: join(d, 'exit-code') };
}

async function start(run: Run) {
  return Session.start({
    dataHome: run.home,
    binary: join(dir, 'shell-wrapper'),
    env: {
      KAVIX_TEST_UPDATE_ENDPOINT: `https://127.0.0.1:${port}/updates/latest.json`,
      KAVIX_TEST_UPDATE_PUBKEY: b64('update.pub'),
      KAVIX_TEST_UPDATE_CA: join(dir, 'cert.pem'),
      KAVIX_TEST_INSTALLED: run.installed,
      KAVIX_TEST_EXIT_CODE: run.exitCode,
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

// The interface's update notice checks as the page starts; a case that counts the server's requests
// first waits for that check to be over: its notice shown, or its console warning.
const noticeText = () => session!.execute<string | null>(
  "const n = document.querySelector('[role=status]'); return n && n.textContent.includes('Nueva versión') ? n.textContent : null");
async function noticeDone(s: Session, outcome: 'offered' | 'refused') {
  if (outcome === 'offered') return waitFor('the notice', noticeText, 30_000);
  await s.watchConsole();
  return waitFor('the notice\'s warning', () =>
    s.console.find((l) => l.startsWith('warning: Actualización: no se pudo comprobar')), 30_000);
}

describe('the updater', () => {
  it('checks one address, downloads a signed package and ends with code 0 once its installer started', async () => {
    manifest = makeManifest('1.5.0', '/pkg', 'package.minisig');
    requests.length = 0;
    const run = newRun();
    session = await start(run);
    await noticeDone(session, 'offered');
    requests.length = 0;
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
    await waitFor('the exit code', () => existsSync(run.exitCode));
    expect(readFileSync(run.exitCode, 'utf8').trim()).toBe('0');
    await waitFor('the installer', () => existsSync(run.installed));
    expect(readFileSync(run.installed, 'utf8').trim()).toBe('--passive');
    // Ended without the exit event: no window-state file.
    expect(existsSync(join(run.home, 'com.kavix.vazedurur', '.window-state.json'))).toBe(false);
  });

  it.each([
    ['an altered package', '/pkg-altered', 'package.minisig', /^the update package's signature is not valid: /],
    ['a package signed with another key', '/pkg', 'package.other.minisig', /^the update package's signature is not valid: /],
    ['a package address over http', () => `http://127.0.0.1:${plainPort}/pkg`, 'package.minisig',
      /^the update could not be downloaded: only https addresses are used: http:\/\/127\.0\.0\.1:\d+\/pkg$/],
    ['a redirect to http', '/pkg-to-http', 'package.minisig', /^the update could not be downloaded: Unsupported protocol$/],
  ])('refuses %s and never runs it', async (_what, url, sig, refusal) => {
    manifest = makeManifest('1.5.0', typeof url === 'function' ? url() : url, sig);
    const run = newRun();
    session = await start(run);
    await noticeDone(session, 'refused');
    plainRequests.length = 0;
    const found = await session.invoke<{ rid: number }>('plugin:updater|check');
    if (!found.ok) throw new Error(String(found.error));
    const dl = await session.settle<{ events: string[]; error?: string }>(downloadScript(found.value.rid));
    expect(dl.ok && dl.value.error).toMatch(refusal);
    expect(await session.invoke('plugin:updater|install', { rid: found.value.rid }))
      .toEqual({ ok: false, error: 'the update has not been downloaded' });
    expect(await session.invoke('plugin:app|version')).toEqual({ ok: true, value: '1.4.2' });
    expect(plainRequests).toEqual([]);
    expect(existsSync(run.installed)).toBe(false);
    expect(existsSync(run.exitCode)).toBe(false);
  });

  it.each([
    ['with its length', (res: import('node:http').ServerResponse) => {
      const body = Buffer.alloc(1_200_000, 0x20);
      res.writeHead(200, { 'content-type': 'application/json', 'content-length': body.length }).end(body);
    }, 'the update manifest could not be fetched: Maximum file size exceeded'],
    ['streamed without a length', (res: import('node:http').ServerResponse) => {
      res.writeHead(200, { 'content-type': 'application/json' });
      for (let i = 0; i < 12; i++) res.write(Buffer.alloc(100_000, 0x20));
      res.end('{}');
    }, 'the update manifest could not be fetched: the answer is larger than 1048576 bytes'],
  ])('refuses a manifest over 1 MiB %s', async (_what, answer, refusal) => {
    manifestAnswer = answer;
    session = await start(newRun());
    expect(await session.invoke('plugin:updater|check')).toEqual({ ok: false, error: refusal });
  });

  it.each([
    ['the same version', () => makeManifest('1.4.2', '/pkg', 'package.minisig'), { ok: true, value: null }],
    ['an older version', () => makeManifest('1.3.9', '/pkg', 'package.minisig'), { ok: true, value: null }],
    ['a manifest without a version', () => ({ notes: 'x' }), { ok: false, error: 'the update manifest is not valid' }],
  ])('answers %s', async (_what, make, answer) => {
    manifest = make();
    session = await start(newRun());
    expect(await session.invoke('plugin:updater|check')).toEqual(answer);
  });
});

// The page's update notice over the same updater: it checks as the interface starts.
describe('the update notice', () => {

  it('offers a signed update once it is downloaded, and installs it when the window closes', async () => {
    manifest = makeManifest('1.5.0', '/pkg', 'package.minisig');
    requests.length = 0;
    const run = newRun();
    session = await start(run);
    const text = await noticeDone(session, 'offered');
    expect(text).toContain('Nueva versión 1.5.0 lista');
    expect(text).toContain('Reinicia para usarla. Si no, se instalará al cerrar KAVIX.');
    // Checked once, the package downloaded whole before the notice showed.
    expect(requests).toEqual(['/updates/latest.json', '/pkg']);
    expect(existsSync(run.installed)).toBe(false);
    await session.execute<void>('window.close()');
    await waitFor('the exit code', () => existsSync(run.exitCode));
    expect(readFileSync(run.exitCode, 'utf8').trim()).toBe('0');
    await waitFor('the installer', () => existsSync(run.installed));
    expect(readFileSync(run.installed, 'utf8').trim()).toBe('--passive');
  });

  it('refuses a package signed with another key: a Spanish warning, no notice, nothing run', async () => {
    manifest = makeManifest('1.5.0', '/pkg', 'package.other.minisig');
    requests.length = 0;
    const run = newRun();
    session = await start(run);
    const warning = await noticeDone(session, 'refused');
    expect(warning).toMatch(/^warning: Actualización: no se pudo comprobar la firma del paquete no es válida y no se instalará \(the update package's signature is not valid: /);
    expect(requests).toEqual(['/updates/latest.json', '/pkg']);
    expect(await noticeText()).toBeNull();
    await session.execute<void>('window.close()');
    await waitFor('the exit code', () => existsSync(run.exitCode));
    expect(existsSync(run.installed)).toBe(false);
  });
});
