#!/usr/bin/env node
// Start-up and memory of the shell beside Debian's Chromium showing the same dist/ in app mode.
// Not a test: prints figures. Run under a display, e.g.
//   xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- node bench/shell/measure.mjs [runs]
// Measured per run and program:
//   first paint  wall time from the process's start (its start time in /proc, 10 ms steps) to
//                the document's first contentful paint (the page's performance.timeOrigin + the
//                paint entry's startTime); "from request" counts from the launch request instead
//   memory       RSS and PSS summed over the program and every process it started, 3 s after
//                the first paint
// The shell is launched through WebKitWebDriver (its test switch); Chromium directly with a
// DevTools port. KAVIX_SHELL_BINARY names another shell build, KAVIX_DIST_DIR the dist/ that
// Chromium shows (give the one that build embeds).
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, existsSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { serveDist } from '../../scripts/serve-dist.mjs';

const root = fileURLToPath(new URL('../..', import.meta.url));
const shellBinary = process.env.KAVIX_SHELL_BINARY ?? join(root, 'build/shell/kavix-vazedurur');
const chromiumBinary = process.env.KAVIX_CHROMIUM ?? '/usr/bin/chromium';
const runs = Number(process.argv[2] ?? 3);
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

const paintScript = `const e = performance.getEntriesByType('paint').find((p) => p.name === 'first-contentful-paint')
  || performance.getEntriesByType('paint')[0];
  return e ? performance.timeOrigin + e.startTime : null;`;

async function measureShell() {
  const port = await freePort();
  const home = mkdtempSync(join(tmpdir(), 'kavix-bench-'));
  const driver = spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], { env: { ...process.env, XDG_DATA_HOME: home }, stdio: 'ignore' });
  const base = `http://127.0.0.1:${port}`;
  await until('driver', async () => (await fetch(`${base}/status`)).ok);
  const t0 = performance.timeOrigin + performance.now();
  const res = await fetch(`${base}/session`, { method: 'POST', headers: { 'content-type': 'application/json' },
    body: JSON.stringify({ capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary: shellBinary, args: ['--automation'] } } } }) });
  const id = (await res.json()).value.sessionId;
  const exec = async (script) => (await (await fetch(`${base}/session/${id}/execute/sync`, { method: 'POST',
    headers: { 'content-type': 'application/json' }, body: JSON.stringify({ script, args: [] }) })).json()).value;
  const painted = await until('shell paint', () => exec(paintScript));
  const origin = await exec('return performance.timeOrigin');
  await sleep(3000);
  const shellPid = descendants(driver.pid).find((p) => p !== driver.pid && readFileSync(`/proc/${p}/cmdline`, 'utf8').startsWith(shellBinary));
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
const results = { shell: [], chromium: [] };
for (let i = 0; i < runs; i++) {
  results.shell.push(await measureShell());
  results.chromium.push(await measureChromium(url));
}
server.close();
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const row = (name, rs) => `${name.padEnd(9)} first paint ${median(rs.map((r) => r.firstPaintMs)).toFixed(0).padStart(5)} ms `
  + `(navigation start ${median(rs.map((r) => r.navigationStartMs)).toFixed(0).padStart(4)} ms)   `
  + `RSS ${median(rs.map((r) => r.rssMiB)).toFixed(1).padStart(6)} MiB   PSS ${median(rs.map((r) => r.pssMiB)).toFixed(1).padStart(6)} MiB   `
  + `processes ${rs[0].processes}`;
console.log(`medians of ${runs} run(s), dist/ of ${new Date().toISOString()}`);
console.log(row('shell', results.shell));
console.log(row('chromium', results.chromium));
console.log(JSON.stringify(results));
