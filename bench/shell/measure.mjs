#!/usr/bin/env node
// Start-up and memory of the shell beside Debian's Chromium showing the same dist/ in app mode, and
// optionally beside an earlier shell build (the WebKitGTK one) as its baseline, all in one run.
// Not a test: prints figures. Run under a display, e.g.
//   xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- node bench/shell/measure.mjs [runs]
// Measured per run and program:
//   first paint  wall time from the process's start (its start time in /proc, 10 ms steps) to
//                the document's first contentful paint (the page's performance.timeOrigin + the
//                paint entry's startTime); "from request" counts from the launch request instead
//   memory       RSS and PSS summed over the program and every process it started, 3 s after
//                the first paint
// The shell (a test build) is launched with its test switch and read through its DevTools port;
// Chromium directly with a DevTools port. KAVIX_SHELL_BINARY names another shell build,
// KAVIX_DIST_DIR the dist/ that Chromium shows (give the one that build embeds).
// KAVIX_BASELINE_SHELL names a WebKitGTK build of the shell, driven through WebKitWebDriver, measured
// in the same runs. Each run starts the programs one after another, in turn.
// KAVIX_BENCH_USER and KAVIX_BENCH_PASSWORD (a demo account of a running backend, the one the builds
// talk to): each program signs in through its sign-in form after the first paint, and memory is
// read 3 s after the signed-in frame shows (first paint stays the cold start's).
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, existsSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import WebSocket from 'ws';
import { serveDist } from '../../scripts/serve-dist.mjs';

const root = fileURLToPath(new URL('../..', import.meta.url));
const shellBinary = process.env.KAVIX_SHELL_BINARY ?? join(root, 'build/shell/kavix-vazedurur');
const chromiumBinary = process.env.KAVIX_CHROMIUM ?? '/usr/bin/chromium';
const baselineShell = process.env.KAVIX_BASELINE_SHELL;
const runs = Number(process.argv[2] ?? 9);
const sleep = (ms) => new Promise((ok) => setTimeout(ok, ms));

const freePort = () => new Promise((ok) => {
  const s = createServer();
  s.listen(0, '127.0.0.1', () => { const { port } = s.address(); s.close(() => ok(port)); });
});

async function until(what, probe, ms = 30_000) {
  const end = Date.now() + ms;
  for (;;) {
    const v = await probe().catch(() => undefined);
    if (v) return v;
    if (Date.now() > end) throw new Error(`timed out: ${what}`);
    await sleep(20);
  }
}

function descendants(pid) {
  const parents = new Map();
  for (const d of readdirSync('/proc')) {
    if (!/^\d+$/.test(d)) continue;
    try {
      const stat = readFileSync(`/proc/${d}/stat`, 'utf8');
      parents.set(Number(d), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch { /* gone */ }
  }
  const out = [pid];
  for (let i = 0; i < out.length; i++) for (const [c, p] of parents) if (p === out[i]) out.push(c);
  return out;
}

function memory(pids) {
  let rss = 0, pss = 0;
  for (const pid of pids) {
    try {
      const roll = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
      rss += Number(/^Rss:\s+(\d+)/m.exec(roll)?.[1] ?? 0);
      pss += Number(/^Pss:\s+(\d+)/m.exec(roll)?.[1] ?? 0);
    } catch { /* gone */ }
  }
  return { rssMiB: rss / 1024, pssMiB: pss / 1024, processes: pids.length };
}

// When a process started, in epoch milliseconds (10 ms resolution), from /proc.
function startedAt(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
  const now = performance.timeOrigin + performance.now();
  const uptimeMs = Number(readFileSync('/proc/uptime', 'utf8').split(' ')[0]) * 1000;
  const ticks = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[19]);
  return now - (uptimeMs - ticks * 10);  // USER_HZ is 100 on Linux
}

const user = process.env.KAVIX_BENCH_USER, password = process.env.KAVIX_BENCH_PASSWORD;
// A function body: fills the sign-in form as typing would and sends it; true once sent.
const signInScript = `const email = document.querySelector('form input[type=email]');
  const pass = document.querySelector('form input[type=password]');
  if (!email || !pass) return false;
  const set = (el, v) => { Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(el, v);
    el.dispatchEvent(new Event('input', { bubbles: true })); };
  set(email, ${JSON.stringify(user ?? '')});
  set(pass, ${JSON.stringify(password ?? '')});
  email.form.requestSubmit();
  return true;`;
// A function body: true once the signed-in frame has replaced the sign-in form.
const signedInScript = `return !document.querySelector('input[type=password]') && !!document.querySelector('nav, aside, header');`;

const paintScript = `const e = performance.getEntriesByType('paint').find((p) => p.name === 'first-contentful-paint')
  || performance.getEntriesByType('paint')[0];
  return e ? performance.timeOrigin + e.startTime : null;`;

// Evaluates an expression over a page's DevTools socket.
function pageSocket(url) {
  const ws = new WebSocket(url, { perMessageDeflate: false });
  let next = 1;
  const pending = new Map();
  ws.on('message', (d) => { const m = JSON.parse(String(d)); pending.get(m.id)?.(m); pending.delete(m.id); });
  const opened = new Promise((ok, fail) => { ws.once('open', ok); ws.once('error', fail); });
  return {
    opened,
    close: () => ws.close(),
    evaluate: (expression) => new Promise((ok) => {
      const id = next++;
      pending.set(id, (m) => ok(m.result?.result?.value));
      ws.send(JSON.stringify({ id, method: 'Runtime.evaluate', params: { expression, returnByValue: true } }));
    }),
  };
}

async function measureShell() {
  const port = await freePort();
  const home = mkdtempSync(join(tmpdir(), 'kavix-bench-'));
  const t0 = performance.timeOrigin + performance.now();
  const proc = spawn(shellBinary, ['--automation'], {
    env: { ...process.env, XDG_DATA_HOME: home, KAVIX_TEST_DEVTOOLS_PORT: String(port) }, stdio: 'ignore' });
  const target = await until('shell devtools', async () => (await (await fetch(`http://127.0.0.1:${port}/json/list`)).json())
    .find((t) => t.type === 'page' && t.url.startsWith('kavix-app://')));
  const page = pageSocket(target.webSocketDebuggerUrl);
  await page.opened;
  const painted = await until('shell paint', () => page.evaluate(`location.origin === 'kavix-app://localhost' ? (() => { ${paintScript} })() : null`));
  const origin = await page.evaluate('performance.timeOrigin');
  if (user) {
    await until('shell sign-in form', () => page.evaluate(`(() => { ${signInScript} })()`));
    await until('shell signed in', () => page.evaluate(`(() => { ${signedInScript} })()`));
  }
  await sleep(3000);
  const mem = memory(descendants(proc.pid));
  const started = startedAt(proc.pid);
  page.close();
  proc.kill();
  await new Promise((ok) => (proc.exitCode !== null ? ok() : proc.once('exit', ok)));
  await sleep(300);
  rmSync(home, { recursive: true, force: true });
  return { firstPaintMs: painted - started, navigationStartMs: origin - started, fromRequestMs: painted - t0, ...mem };
}

async function measureWebKitShell(binary) {
  const port = await freePort();
  const home = mkdtempSync(join(tmpdir(), 'kavix-bench-'));
  const driver = spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], { env: { ...process.env, XDG_DATA_HOME: home }, stdio: 'ignore' });
  const base = `http://127.0.0.1:${port}`;
  await until('driver', async () => (await fetch(`${base}/status`)).ok);
  const t0 = performance.timeOrigin + performance.now();
  const res = await fetch(`${base}/session`, { method: 'POST', headers: { 'content-type': 'application/json' },
    body: JSON.stringify({ capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary, args: ['--automation'] } } } }) });
  const id = (await res.json()).value.sessionId;
  const exec = async (script) => (await (await fetch(`${base}/session/${id}/execute/sync`, { method: 'POST',
    headers: { 'content-type': 'application/json' }, body: JSON.stringify({ script, args: [] }) })).json()).value;
  const painted = await until('shell paint', () => exec(paintScript));
  const origin = await exec('return performance.timeOrigin');
  if (user) {
    await until('baseline sign-in form', () => exec(signInScript));
    await until('baseline signed in', () => exec(signedInScript));
  }
  await sleep(3000);
  const shellPid = descendants(driver.pid).find((p) => p !== driver.pid && readFileSync(`/proc/${p}/cmdline`, 'utf8').startsWith(binary));
  const mem = memory(descendants(shellPid));
  const started = startedAt(shellPid);
  await fetch(`${base}/session/${id}`, { method: 'DELETE' }).catch(() => {});
  driver.kill();
  await sleep(300);
  rmSync(home, { recursive: true, force: true });
  return { firstPaintMs: painted - started, navigationStartMs: origin - started, fromRequestMs: painted - t0, ...mem };
}

async function measureChromium(url) {
  const port = await freePort();
  const profile = mkdtempSync(join(tmpdir(), 'kavix-bench-chromium-'));
  const args = [`--app=${url}`, `--user-data-dir=${profile}`, `--remote-debugging-port=${port}`, '--remote-debugging-address=127.0.0.1',
    '--no-first-run', '--no-default-browser-check', '--disable-background-networking', '--disable-component-update',
    '--disable-sync', '--disable-default-apps', '--disable-domain-reliability', '--no-pings', '--disable-breakpad',
    '--disable-client-side-phishing-detection', '--disable-features=Translate,OptimizationHints,MediaRouter,AutofillServerCommunication',
    '--window-size=1440,900'];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  const t0 = performance.timeOrigin + performance.now();
  const proc = spawn(chromiumBinary, args, { stdio: 'ignore' });
  await until('devtools', async () => (await fetch(`http://127.0.0.1:${port}/json/version`)).ok);
  const browser = await chromium.connectOverCDP(`http://127.0.0.1:${port}`);
  const page = await until('page', async () => browser.contexts().flatMap((c) => c.pages()).find((p) => p.url().startsWith(url)));
  const painted = await until('chromium paint', () => page.evaluate(`(() => { ${paintScript} })()`));
  const origin = await page.evaluate('performance.timeOrigin');
  if (user) {
    await until('chromium sign-in form', () => page.evaluate(`(() => { ${signInScript} })()`));
    await until('chromium signed in', () => page.evaluate(`(() => { ${signedInScript} })()`));
  }
  await sleep(3000);
  const mem = memory(descendants(proc.pid));
  const started = startedAt(proc.pid);
  await browser.close().catch(() => {});
  proc.kill();
  await sleep(300);
  rmSync(profile, { recursive: true, force: true });
  return { firstPaintMs: painted - started, navigationStartMs: origin - started, fromRequestMs: painted - t0, ...mem };
}

if (!existsSync(shellBinary)) throw new Error(`shell binary missing: ${shellBinary}`);
const server = await serveDist(process.env.KAVIX_DIST_DIR ?? join(root, 'dist'), 0);
const url = `http://127.0.0.1:${server.address().port}/`;
const results = { shell: [], ...(baselineShell ? { baseline: [] } : {}), chromium: [] };
for (let i = 0; i < runs; i++) {
  results.shell.push(await measureShell());
  if (baselineShell) results.baseline.push(await measureWebKitShell(baselineShell));
  results.chromium.push(await measureChromium(url));
}
server.close();
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const row = (name, rs) => `${name.padEnd(9)} first paint ${median(rs.map((r) => r.firstPaintMs)).toFixed(0).padStart(5)} ms `
  + `(navigation start ${median(rs.map((r) => r.navigationStartMs)).toFixed(0).padStart(4)} ms)   `
  + `RSS ${median(rs.map((r) => r.rssMiB)).toFixed(1).padStart(6)} MiB   PSS ${median(rs.map((r) => r.pssMiB)).toFixed(1).padStart(6)} MiB   `
  + `processes ${rs[0].processes}`;
console.log(`medians of ${runs} run(s), ${user ? `signed in as ${user}` : 'signed out'}, ${new Date().toISOString()}`);
console.log(row('shell', results.shell));
if (baselineShell) console.log(row('baseline', results.baseline));
console.log(row('chromium', results.chromium));
console.log(JSON.stringify(results));
