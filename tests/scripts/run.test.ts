import { afterEach, describe, expect, it } from 'vitest';
import { spawn } from 'node:child_process';
import {
  chmodSync,
  copyFileSync,
  existsSync,
  mkdirSync,
  mkdtempSync,
  rmSync,
  symlinkSync,
  writeFileSync,
} from 'node:fs';
import { createConnection } from 'node:net';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';

// `make run` in a tree of its own: the real scripts/run and page server, the built backend, a build
// step that has nothing to do, and the keys file the case gives. The ports are the test run's own
// (KAVIX_TEST_PORT + 1 and + 2), never the defaults a user's `make run` takes.
const repo = resolve(__dirname, '../..');
const backend = join(repo, 'build/backend/kavix-backend');
const basePort = Number(process.env.KAVIX_TEST_PORT ?? 54321);
const backendPort = basePort + 1;
const uiPort = basePort + 2;

const roots: string[] = [];
afterEach(() => {
  for (const r of roots.splice(0)) rmSync(r, { recursive: true, force: true });
});

function makeTree(keys: string): string {
  if (!existsSync(backend)) throw new Error(`${backend} was not built (run scripts/build)`);
  const root = mkdtempSync(join(tmpdir(), 'kavix-run-'));
  roots.push(root);
  mkdirSync(join(root, 'scripts'));
  mkdirSync(join(root, 'build/backend'), { recursive: true });
  mkdirSync(join(root, '.local'));
  mkdirSync(join(root, 'dist'));
  copyFileSync(join(repo, 'scripts/run'), join(root, 'scripts/run'));
  copyFileSync(join(repo, 'scripts/serve-dist.mjs'), join(root, 'scripts/serve-dist.mjs'));
  writeFileSync(join(root, 'scripts/build'), '#!/usr/bin/env bash\nexit 0\n');
  chmodSync(join(root, 'scripts/build'), 0o755);
  symlinkSync(backend, join(root, 'build/backend/kavix-backend'));
  writeFileSync(join(root, 'dist/index.html'), '<!doctype html><title>kavix</title>');
  writeFileSync(join(root, '.local/keys.json'), keys);
  return root;
}

function listening(port: number): Promise<boolean> {
  return new Promise((done) => {
    const s = createConnection({ host: '127.0.0.1', port });
    s.once('connect', () => {
      s.destroy();
      done(true);
    });
    s.once('error', () => done(false));
  });
}

interface Ended {
  code: number | null;
  output: string;
  servedWhileRunning: boolean;
}

// Runs scripts/run without a display. A run that is still going once the page server answers has
// served a page: the case ends it (its whole process group) and says so.
function runScript(root: string): Promise<Ended> {
  const env: NodeJS.ProcessEnv = {
    ...process.env,
    KAVIX_UI_PORT: String(uiPort),
    KAVIX_MEDIA_PORT: String(basePort + 3),
  };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  const child = spawn(join(root, 'scripts/run'), [], {
    cwd: root,
    env,
    detached: true,
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let output = '';
  child.stdout.on('data', (d: Buffer) => {
    output += d.toString();
  });
  child.stderr.on('data', (d: Buffer) => {
    output += d.toString();
  });
  let served = false;
  const poll = setInterval(() => {
    void listening(uiPort).then((up) => {
      if (up && child.exitCode === null && child.pid !== undefined) {
        served = true;
        try {
          process.kill(-child.pid, 'SIGTERM');
        } catch {
          /* already gone */
        }
      }
    });
  }, 100);
  return new Promise((done) => {
    child.once('close', (code) => {
      clearInterval(poll);
      done({ code, output, servedWhileRunning: served });
    });
  });
}

describe('make run when the backend does not start', () => {
  // Each keys file names the test's backend port, so that the run never looks at the default one.
  it.each([
    [
      'a keys file without its secret',
      JSON.stringify({ url: `http://127.0.0.1:${backendPort}`, anon_key: 'a', service_key: 's' }),
    ],
    [
      'a keys file with a short secret',
      JSON.stringify({ url: `http://127.0.0.1:${backendPort}`, anon_key: 'a', service_key: 's', jwt_secret: 'short' }),
    ],
  ])("%s: fails with the backend's message and serves nothing", async (_name, keys) => {
    expect(await listening(uiPort), `port ${uiPort} is taken before the run`).toBe(false);
    const root = makeTree(keys);
    const ended = await runScript(root);
    expect(ended.servedWhileRunning).toBe(false);
    expect(ended.code).not.toBe(0);
    expect(ended.code).not.toBeNull();
    expect(ended.output).toContain(`the keys file .local/keys.json is not valid`);
    expect(ended.output).toContain('run: el servidor local no arrancó');
    expect(await listening(uiPort)).toBe(false);
    expect(await listening(backendPort)).toBe(false);
  });
});
