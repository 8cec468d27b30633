// A small W3C WebDriver client for WebKitWebDriver driving the shell binary.
import { spawn, type ChildProcess } from 'node:child_process';
import { mkdtempSync, existsSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterAll } from 'vitest';

const root = fileURLToPath(new URL('../..', import.meta.url));
export const shellBinary = process.env.KAVIX_SHELL_BINARY ?? join(root, 'build/shell/kavix-vazedurur');

export function freePort(): Promise<number> {
  return new Promise((ok, fail) => {
    const srv = createServer();
    srv.once('error', fail);
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address() as { port: number };
      srv.close(() => ok(port));
    });
  });
}

const made: string[] = [];
// Registered in every test file that uses this module.
afterAll(() => { for (const d of made.splice(0)) rmSync(d, { recursive: true, force: true }); });

// A fresh folder under the system's temporary folder, removed when the test run ends.
export function tempDir(prefix: string): string {
  const d = mkdtempSync(join(tmpdir(), prefix));
  made.push(d);
  return d;
}

export const sleep = (ms: number) => new Promise((ok) => setTimeout(ok, ms));

export async function waitFor<T>(what: string, probe: () => T | Promise<T>, timeoutMs = 15_000): Promise<T> {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const v = await probe();
    if (v) return v;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
}

export interface LaunchOptions {
  dataHome: string;            // XDG_DATA_HOME of the shell: its application folder lives under it
  args?: string[];             // command-line arguments after the test switch
  binary?: string;             // a wrapper in place of the shell binary
  env?: Record<string, string>;
}

export class Session {
  private constructor(private readonly base: string, readonly id: string, private readonly driver: ChildProcess) {}

  static async start(opts: LaunchOptions): Promise<Session> {
    if (!existsSync(opts.binary ?? shellBinary)) throw new Error(`shell binary missing: ${shellBinary}`);
    const port = await freePort();
    const driver = spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], {
      env: { ...process.env, XDG_DATA_HOME: opts.dataHome, ...opts.env },
      stdio: process.env.KAVIX_SHELL_DEBUG ? 'inherit' : 'ignore',
    });
    const base = `http://127.0.0.1:${port}`;
    await waitFor('WebKitWebDriver', async () => {
      try { return (await fetch(`${base}/status`)).ok; } catch { return false; }
    });
    const res = await fetch(`${base}/session`, {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify({
        capabilities: {
          alwaysMatch: {
            'webkitgtk:browserOptions': {
              binary: opts.binary ?? shellBinary,
              args: ['--automation', ...(opts.args ?? [])],
            },
          },
        },
      }),
    });
    const body = await res.json() as { value: { sessionId?: string; message?: string } };
    if (!res.ok || !body.value.sessionId) {
      driver.kill();
      throw new Error(`new session failed: ${JSON.stringify(body)}`);
    }
    const s = new Session(base, body.value.sessionId, driver);
    await waitFor('the document', async () => (await s.execute<string>('return document.readyState')) === 'complete');
    return s;
  }

  async command<T>(method: string, path: string, payload?: unknown): Promise<T> {
    const res = await fetch(`${this.base}/session/${this.id}${path}`, {
      method,
      headers: payload === undefined ? {} : { 'content-type': 'application/json' },
      body: payload === undefined ? undefined : JSON.stringify(payload),
    });
    const body = await res.json() as { value: T & { error?: string; message?: string } };
    if (!res.ok) throw new Error(`${method} ${path}: ${body.value?.error}: ${body.value?.message}`);
    return body.value;
  }

  execute<T>(script: string, ...args: unknown[]): Promise<T> {
    return this.command<T>('POST', '/execute/sync', { script, args });
  }

  // Runs `expr` (a promise) in the page and settles with { ok, value } or { ok: false, error }.
  async settle<T>(expr: string): Promise<{ ok: true; value: T } | { ok: false; error: unknown }> {
    return this.command('POST', '/execute/async', {
      script: `const done = arguments[arguments.length - 1];
        Promise.resolve().then(() => ${expr}).then((value) => done({ ok: true, value }),
          (error) => done({ ok: false, error: typeof error === 'string' ? error : String(error && error.message || error) }));`,
      args: [],
    });
  }

  // Calls a host command through the page's bridge.
  invoke<T>(cmd: string, args?: Record<string, unknown>) {
    return this.settle<T>(`window.__KAVIX_HOST__.invoke(${JSON.stringify(cmd)}, ${JSON.stringify(args ?? {})})`);
  }

  title(): Promise<string> {
    return this.command<string>('GET', '/title');
  }

  // Ends the session and the driver; the shell process goes with them.
  async end(): Promise<void> {
    try { await fetch(`${this.base}/session/${this.id}`, { method: 'DELETE' }); } catch { /* gone */ }
    this.driver.kill();
    await new Promise((ok) => { if (this.driver.exitCode !== null) ok(null); else this.driver.once('exit', ok); });
  }
}
