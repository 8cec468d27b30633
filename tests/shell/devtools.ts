// A small client of the engine's DevTools protocol for driving the shell binary in tests: a test
// build started with --automation opens the protocol on the loopback port in
// KAVIX_TEST_DEVTOOLS_PORT, and the page's own socket takes Runtime.evaluate and Input commands.
// The window itself is moved and resized through the X server (xdotool), as a window manager would.
import { execFileSync, spawn, type ChildProcess } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterAll } from 'vitest';
import WebSocket from 'ws';

const root = fileURLToPath(new URL('../..', import.meta.url));
export const shellBinary = process.env.KAVIX_SHELL_BINARY ?? join(root, 'build/shell/kavix-vazedurur');

// Chromium's stand-in camera and microphone for the calls the tests make. Not
// --use-fake-ui-for-media-stream: with it the engine grants every capture request itself, to any
// origin, without asking the shell, so the shell's own-origin-only grant would go untested.
export const fakeMediaFlags = '--use-fake-device-for-media-stream';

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

const pause = (ms: number) => new Promise((ok) => setTimeout(ok, ms));

type Truthy<T> = Exclude<T, false | 0 | '' | null | undefined>;

// Polls `probe` until it gives a truthy value.
export async function waitFor<T>(what: string, probe: () => T | Promise<T>, timeoutMs = 15_000): Promise<Truthy<T>> {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const v = await probe();
    if (v) return v as Truthy<T>;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await pause(50);
  }
}

export interface LaunchOptions {
  dataHome: string;            // XDG_DATA_HOME of the shell: its application folder lives under it
  args?: string[];             // command-line arguments after the test switch
  binary?: string;             // a wrapper in place of the shell binary
  env?: Record<string, string>;
}

interface Target { type: string; url: string; webSocketDebuggerUrl?: string }
interface Evaluated {
  result?: { value?: unknown; type: string; description?: string };
  exceptionDetails?: { text: string; exception?: { description?: string; value?: unknown } };
}

export type Settled<T> = { ok: true; value: T } | { ok: false; error: unknown };

export class Session {
  private next = 1;
  private readonly pending = new Map<number, { ok: (v: unknown) => void; fail: (e: Error) => void }>();
  private output = '';

  private constructor(private readonly proc: ChildProcess, private readonly socket: WebSocket, readonly pid: number) {
    socket.on('message', (data) => {
      const m = JSON.parse(String(data)) as { id?: number; result?: unknown; error?: { message: string };
        method?: string; params?: { type: string; args: { value?: unknown }[] } };
      if (m.method === 'Runtime.consoleAPICalled' && m.params)
        this.console.push(`${m.params.type}: ${m.params.args.map((a) => String(a.value)).join(' ')}`);
      const p = m.id === undefined ? undefined : this.pending.get(m.id);
      if (!p) return;
      this.pending.delete(m.id!);
      if (m.error) p.fail(new Error(m.error.message));
      else p.ok(m.result);
    });
    socket.on('close', () => {
      for (const p of this.pending.values()) p.fail(new Error('the DevTools socket closed'));
      this.pending.clear();
    });
  }

  static async start(opts: LaunchOptions): Promise<Session> {
    const binary = opts.binary ?? shellBinary;
    if (!existsSync(binary)) throw new Error(`shell binary missing: ${binary}`);
    const port = await freePort();
    const proc = spawn(binary, ['--automation', ...(opts.args ?? [])], {
      env: { ...process.env, XDG_DATA_HOME: opts.dataHome, KAVIX_TEST_DEVTOOLS_PORT: String(port),
        QTWEBENGINE_CHROMIUM_FLAGS: fakeMediaFlags, ...opts.env },
      stdio: ['ignore', 'pipe', 'pipe'],
      detached: true,  // its own process group, so that a wrapper and what it started end together
    });
    let output = '';
    const keep = (d: Buffer) => { output += d; if (process.env.KAVIX_SHELL_DEBUG) process.stderr.write(d); };
    proc.stdout!.on('data', keep);
    proc.stderr!.on('data', keep);
    const page = await waitFor('the shell\'s DevTools page', async () => {
      if (proc.exitCode !== null || proc.signalCode !== null) throw new Error(`the shell ended early:\n${output}`);
      try {
        const list = await (await fetch(`http://127.0.0.1:${port}/json/list`)).json() as Target[];
        return list.find((t) => t.type === 'page' && t.url.startsWith('kavix-app://') && t.webSocketDebuggerUrl);
      } catch { return undefined; }
    }, 30_000);
    const socket = new WebSocket(page.webSocketDebuggerUrl!, { perMessageDeflate: false });
    await new Promise<void>((ok, fail) => { socket.once('open', () => ok()); socket.once('error', fail); });
    const s = new Session(proc, socket, await shellPid(proc.pid!, binary));
    s.output = output;
    proc.stdout!.on('data', (d: Buffer) => { s.output += d; });
    proc.stderr!.on('data', (d: Buffer) => { s.output += d; });
    // The page's first document is an empty one; wait for the application's to be loaded.
    await waitFor('the document', () => s.execute<boolean>(
      "return location.origin === 'kavix-app://localhost' && document.readyState === 'complete'"));
    return s;
  }

  // The page's console lines ("warning: …"), from `watchConsole` on (with those logged before it).
  readonly console: string[] = [];
  async watchConsole(): Promise<void> { await this.send('Runtime.enable'); }

  // What the shell wrote to its standard output and error so far.
  log(): string { return this.output; }

  send<T>(method: string, params: Record<string, unknown> = {}): Promise<T> {
    const id = this.next++;
    return new Promise<T>((ok, fail) => {
      this.pending.set(id, { ok: ok as (v: unknown) => void, fail });
      this.socket.send(JSON.stringify({ id, method, params }), (e) => { if (e) { this.pending.delete(id); fail(e); } });
    });
  }

  private async evaluate(expression: string, awaitPromise: boolean): Promise<unknown> {
    const r = await this.send<Evaluated>('Runtime.evaluate', { expression, awaitPromise, returnByValue: true });
    if (r.exceptionDetails) {
      const e = r.exceptionDetails.exception;
      throw new Error(e?.description ?? String(e?.value ?? r.exceptionDetails.text));
    }
    return r.result?.value;
  }

  // Runs a function body in the page (it ends with `return ...`) and gives its value.
  execute<T>(body: string): Promise<T> {
    return this.evaluate(`(function () {\n${body}\n})()`, false) as Promise<T>;
  }

  // Runs `expr` (a promise) in the page and settles with { ok, value } or { ok: false, error }.
  settle<T>(expr: string): Promise<Settled<T>> {
    return this.evaluate(`Promise.resolve().then(() => ${expr}).then((value) => ({ ok: true, value }),
      (error) => ({ ok: false, error: typeof error === 'string' ? error : String(error && error.message || error) }))`,
    true) as Promise<Settled<T>>;
  }

  // Calls a host command through the page's bridge.
  invoke<T>(cmd: string, args?: Record<string, unknown>): Promise<Settled<T>> {
    return this.settle<T>(`window.__KAVIX_HOST__.invoke(${JSON.stringify(cmd)}, ${JSON.stringify(args ?? {})})`);
  }

  title(): Promise<string> { return this.execute<string>('return document.title'); }

  // Loads another address into the window, as a link followed inside it would.
  async navigate(url: string): Promise<void> {
    await this.send('Page.navigate', { url });
  }

  // The shell's top-level X window.
  windowId(): string {
    const ids = execFileSync('xdotool', ['search', '--pid', String(this.pid), '--name', '.'], { encoding: 'utf8' })
      .split('\n').filter(Boolean);
    for (const id of ids) {
      const hints = execFileSync('xprop', ['-id', id, 'WM_NORMAL_HINTS'], { encoding: 'utf8' });
      if (/minimum size/.test(hints)) return id;
    }
    throw new Error(`no window of process ${this.pid}`);
  }

  // Moves and resizes the window from outside, as a window manager does for the user.
  placeWindow(rect: { x?: number; y?: number; width?: number; height?: number }): void {
    const id = this.windowId();
    if (rect.width !== undefined && rect.height !== undefined)
      execFileSync('xdotool', ['windowsize', '--sync', id, String(rect.width), String(rect.height)]);
    if (rect.x !== undefined && rect.y !== undefined)
      execFileSync('xdotool', ['windowmove', '--sync', id, String(rect.x), String(rect.y)]);
  }

  // Types key chords into the focused window through the X server ("ctrl+equal", ...).
  keys(...chords: string[]): void {
    const id = this.windowId();
    execFileSync('xdotool', ['windowfocus', '--sync', id]);
    execFileSync('xdotool', ['key', '--window', id, '--clearmodifiers', ...chords]);
  }

  // Ends the shell (and whatever its process group holds) without its exit work.
  async end(): Promise<void> {
    this.socket.close();
    if (this.proc.exitCode === null && this.proc.signalCode === null) {
      const gone = new Promise((ok) => this.proc.once('exit', ok));
      try { process.kill(-this.proc.pid!, 'SIGTERM'); } catch { /* gone */ }
      const timer = setTimeout(() => { try { process.kill(-this.proc.pid!, 'SIGKILL'); } catch { /* gone */ } }, 5000);
      await gone;
      clearTimeout(timer);
    }
  }
}

// The shell process itself: `pid` when it is the shell, or the shell its wrapper started.
async function shellPid(pid: number, binary: string): Promise<number> {
  if (binary === shellBinary) return pid;
  return waitFor('the shell under its wrapper', () => {
    try {
      const out = execFileSync('pgrep', ['-P', String(pid), '-f', shellBinary], { encoding: 'utf8' }).trim();
      return Number(out.split('\n')[0]);
    } catch { return 0; }  // not started yet
  });
}
