#!/usr/bin/env node
// First paint and memory of the shell beside Debian's Chromium in app mode showing the same dist/, in
// one run. Not a test: prints figures. Run under a display, e.g.
//   xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- node bench/shell/measure.mjs [runs] [--resources]
//
// The run starts a backend of its own (build/backend/kavix-backend, on a fresh data folder, at the
// address in the keys file, which is the one the interface was built with), makes a user with a
// company through the backend's auth API, and then, `runs` times (9 by default) and for each side in
// turn (the order alternates from run to run), starts the program on a fresh temporary profile:
//   first paint   wall time from the process's start (its start time in /proc, 10 ms steps) to the
//                 sign-in page's first contentful paint (performance.timeOrigin + the entry's startTime)
//   signed out    memory of the sign-in page, once it is steady
//   signed in     the user signs in through the page's form; memory of the company frame (the page a
//                 user keeps open all day), once the frame shows and its memory is steady
//   signed-in screen  (shell sides) the program started again on the same profile, with the session it
//                 kept: wall time from the process's start to the first frame showing the company's
//                 first screen (the home dashboard; in an earlier build what stood in its place) in the
//                 main area, past the splash and any section's loading spinner
// Memory is PSS and RSS summed over the program's whole process tree (every process it started, and
// Chromium's helpers that leave the tree, found by the profile folder on their command line), read from
// /proc/<pid>/smaps_rollup. RSS counts a page shared by N processes N times; PSS counts 1/N of it in
// each, so PSS is the fair sum across programs with different process counts. "Steady" means the PSS
// sum moved less than 1 MiB over the last 5 s (polled every 250 ms, at most 30 s).
// Two Chromium rows: "chromium" is app mode as it comes (without a GPU it runs GL on its software
// rasteriser in a GPU process), "chromium-cpu" adds --disable-gpu, the CPU path the shell itself takes
// without a GPU render node; the stricter of the two is the one to beat.
// Both sides are read over a DevTools port with the same few Runtime.evaluate calls.
//
// Environment: KAVIX_SHELL_BINARY (another shell build), KAVIX_EARLIER_SHELL (a second shell build,
// measured in the same runs as "earlier"), KAVIX_DIST_DIR (the dist/ Chromium shows: give the one the
// shell embeds), KAVIX_CHROMIUM, KAVIX_KEYS_FILE, KAVIX_BENCH_SHELL_SWITCHES (engine switches and
// KAVIX_BENCH_SHELL_ENV (NAME=value pairs, space-separated) for the "shell" side only, to try a setting
// against "earlier" before building it in). --resources prints what the signed-in page loaded,
// --processes each process's PSS there (both for the first run); --sides=shell,earlier measures only
// the sides named.
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { loadavg, tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { randomBytes } from 'node:crypto';
import { createClient } from '@supabase/supabase-js';
import WebSocket from 'ws';
import { serveDist } from '../../scripts/serve-dist.mjs';

const root = fileURLToPath(new URL('../..', import.meta.url));
const shellBinary = process.env.KAVIX_SHELL_BINARY ?? join(root, 'build/shell/kavix-vazedurur');
const earlierShell = process.env.KAVIX_EARLIER_SHELL;
const chromiumBinary = process.env.KAVIX_CHROMIUM ?? '/usr/bin/chromium';
const backendBinary = join(root, 'build/backend/kavix-backend');
const keysFile = process.env.KAVIX_KEYS_FILE ?? join(root, '.local/keys.json');
const distDir = process.env.KAVIX_DIST_DIR ?? join(root, 'dist');
const positional = process.argv.slice(2).filter((a) => !a.startsWith('--'));
const runs = Number(positional[0] ?? 9);
const showResources = process.argv.includes('--resources');
const showProcesses = process.argv.includes('--processes');
const onlySides = process.argv.find((a) => a.startsWith('--sides='))?.slice(8).split(',');
const pause = (ms) => new Promise((ok) => setTimeout(ok, ms));

for (const [what, path] of [['shell binary', shellBinary], ['Chromium', chromiumBinary], ['backend binary', backendBinary],
  ['keys file (the interface is built with its address)', keysFile], ['dist/', join(distDir, 'index.html')],
  ...(earlierShell ? [['earlier shell binary', earlierShell]] : [])])
  if (!existsSync(path)) throw new Error(`${what} missing: ${path}`);
if (!Number.isInteger(runs) || runs < 1) throw new Error(`runs must be a positive number, not ${positional[0]}`);

const freePort = () => new Promise((ok, fail) => {
  const s = createServer();
  s.once('error', fail);
  s.listen(0, '127.0.0.1', () => { const { port } = s.address(); s.close(() => ok(port)); });
});

async function until(what, probe, ms = 30_000) {
  const end = Date.now() + ms;
  for (;;) {
    const v = await probe().catch(() => undefined);
    if (v) return v;
    if (Date.now() > end) throw new Error(`timed out: ${what}`);
    await pause(25);
  }
}

// ---- processes and memory ----

function processTable() {
  const table = new Map();
  for (const d of readdirSync('/proc')) {
    if (!/^\d+$/.test(d)) continue;
    try {
      const stat = readFileSync(`/proc/${d}/stat`, 'utf8');
      const cmdline = readFileSync(`/proc/${d}/cmdline`, 'utf8');
      table.set(Number(d), { parent: Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]), cmdline });
    } catch { /* gone */ }
  }
  return table;
}

// The program's process and every process it started, with the processes whose command line names
// `marker` (Chromium's crash handler is re-parented away from the browser).
function processTree(pid, marker) {
  const table = processTable();
  const out = [pid];
  if (marker) for (const [p, { cmdline }] of table) if (p !== pid && cmdline.includes(marker)) out.push(p);
  for (let i = 0; i < out.length; i++)
    for (const [c, { parent }] of table) if (parent === out[i] && !out.includes(c)) out.push(c);
  return out;
}

// The sums, and each process's PSS by its kind (Chromium's --type=, or "main").
function memory(pids) {
  let rss = 0, pss = 0;
  const each = [];
  for (const pid of pids) {
    try {
      const roll = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
      // Chromium rewrites its command line into one string; the shell's helpers keep theirs.
      const cmdline = readFileSync(`/proc/${pid}/cmdline`, 'utf8').replaceAll('\0', ' ');
      const p = Number(/^Pss:\s+(\d+)/m.exec(roll)?.[1] ?? 0);
      rss += Number(/^Rss:\s+(\d+)/m.exec(roll)?.[1] ?? 0);
      pss += p;
      const type = /--type=(\S+)/.exec(cmdline)?.[1];
      const utility = /--utility-sub-type=(\S+)/.exec(cmdline)?.[1];
      const extension = /--extension-process/.test(cmdline) ? ' (extension)' : '';
      each.push({ kind: `${utility ?? type ?? 'main'}${extension}`, pssMiB: p / 1024 });
    } catch { /* gone */ }
  }
  return { rssMiB: rss / 1024, pssMiB: pss / 1024, processes: each.length, each };
}

// Memory once the PSS sum has moved less than 1 MiB over the last 5 s; `steady` says whether it did
// within 30 s.
async function steadyMemory(tree) {
  const began = Date.now(), end = began + 30_000;
  const window = [];
  for (;;) {
    const m = memory(tree());
    const now = Date.now();
    window.push({ at: now, pssMiB: m.pssMiB });
    while (window[0].at < now - 5000) window.shift();
    const span = Math.max(...window.map((w) => w.pssMiB)) - Math.min(...window.map((w) => w.pssMiB));
    if (now - began >= 5000 && span < 1) return { ...m, steady: true };
    if (Date.now() > end) return { ...m, steady: false };
    await pause(250);
  }
}

// When a process started, in epoch milliseconds (10 ms resolution), from /proc.
function startedAt(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
  const now = performance.timeOrigin + performance.now();
  const uptimeMs = Number(readFileSync('/proc/uptime', 'utf8').split(' ')[0]) * 1000;
  const ticks = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[19]);
  return now - (uptimeMs - ticks * 10);  // USER_HZ is 100 on Linux
}

// Ends a program started in its own process group, and waits until none of its processes is left.
async function stop(proc, tree) {
  const pids = tree();
  try { process.kill(-proc.pid, 'SIGTERM'); } catch { /* gone */ }
  const gone = () => pids.every((p) => !existsSync(`/proc/${p}/stat`) || /\) Z /.test(readFileSync(`/proc/${p}/stat`, 'utf8')));
  try {
    await until('the program to end', async () => gone(), 10_000);
  } catch {
    for (const p of pids) try { process.kill(p, 'SIGKILL'); } catch { /* gone */ }
    await until('the program to be killed', async () => gone(), 10_000);
  }
}

// ---- the page, over DevTools ----

async function pageSocket(port, urlPrefix, proc) {
  const target = await until('the DevTools page', async () => {
    if (proc.exitCode !== null) throw new Error(`${proc.spawnfile} ended early (${proc.exitCode})`);
    const list = await (await fetch(`http://127.0.0.1:${port}/json/list`)).json();
    return list.find((t) => t.type === 'page' && t.url.startsWith(urlPrefix) && t.webSocketDebuggerUrl);
  });
  const ws = new WebSocket(target.webSocketDebuggerUrl, { perMessageDeflate: false });
  await new Promise((ok, fail) => { ws.once('open', ok); ws.once('error', fail); });
  let next = 1;
  const pending = new Map();
  ws.on('message', (d) => { const m = JSON.parse(String(d)); pending.get(m.id)?.(m); pending.delete(m.id); });
  return {
    close: () => ws.close(),
    // Runs a function body in the page and gives its value.
    run: (body) => new Promise((ok) => {
      const id = next++;
      pending.set(id, (m) => ok(m.result?.result?.value));
      ws.send(JSON.stringify({ id, method: 'Runtime.evaluate',
        params: { expression: `(() => { ${body} })()`, returnByValue: true } }));
    }),
  };
}

// The first contentful paint of the document at `url`, in epoch milliseconds.
const paintScript = (url) => `if (!location.href.startsWith(${JSON.stringify(url)})) return null;
  const e = performance.getEntriesByType('paint').find((p) => p.name === 'first-contentful-paint');
  return e ? performance.timeOrigin + e.startTime : null;`;
const signInScript = (email, password) => `const email = document.querySelector('form input[type=email]');
  const pass = document.querySelector('form input[type=password]');
  if (!email || !pass) return false;
  const set = (el, v) => { Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(el, v);
    el.dispatchEvent(new Event('input', { bubbles: true })); };
  set(email, ${JSON.stringify(email)});
  set(pass, ${JSON.stringify(password)});
  email.form.requestSubmit();
  return true;`;
// The company frame: its navigation rail and its main area, with no password field left.
const companyFrameScript = `return !document.querySelector('input[type=password]')
  && !!document.querySelector('nav[aria-label="Navegación principal"]') && !!document.querySelector('main');`;
// The company's first screen in the main area (the home screen, or what stands in for it), past the
// splash and any section's loading spinner: the moment, in epoch milliseconds, of the first frame
// after it appeared. The first call installs the watch; later calls give the moment once there is one.
const firstScreenScript = `if (window.__kavixScreenAt) return window.__kavixScreenAt;
  if (!window.__kavixWatch) {
    window.__kavixWatch = true;
    const ready = () => { const m = document.querySelector('main');
      return !!m && !m.querySelector('[data-testid=section-loading]') && m.innerText.trim().length > 0; };
    const mark = () => requestAnimationFrame(() => { window.__kavixScreenAt = performance.timeOrigin + performance.now(); });
    if (ready()) mark();
    else { const o = new MutationObserver(() => { if (ready()) { o.disconnect(); mark(); } });
      o.observe(document, { subtree: true, childList: true, characterData: true }); }
  }
  return null;`;
const resourcesScript = `return performance.getEntriesByType('resource')
  .map((e) => ({ name: e.name.replace(location.origin, ''), type: e.initiatorType, bytes: e.decodedBodySize }));`;

// One program, from its start to the signed-in company frame.
async function measure({ proc, devtoolsPort, pageUrl, marker, account }) {
  const tree = () => processTree(proc.pid, marker);
  try {
    const page = await pageSocket(devtoolsPort, pageUrl, proc);
    const painted = await until('first paint', () => page.run(paintScript(pageUrl)));
    const started = startedAt(proc.pid);
    await until('the sign-in form', () => page.run('return !!document.querySelector("form input[type=password]")'));
    const signedOut = await steadyMemory(tree);
    await until('the form to be sent', () => page.run(signInScript(account.email, account.password)));
    await until('the company frame', () => page.run(companyFrameScript));
    const signedIn = await steadyMemory(tree);
    const resources = showResources ? await page.run(resourcesScript) : undefined;
    page.close();
    return { firstPaintMs: painted - started, signedOut, signedIn, resources };
  } finally {
    await stop(proc, tree);
  }
}

// A start with the session kept from the sign-in before: from the process's start to the company's
// first screen in the main area.
async function measureSignedInStart(binary, home, trial) {
  const devtoolsPort = await freePort();
  const proc = spawn(binary, ['--automation'], {
    env: { ...process.env, XDG_DATA_HOME: home, KAVIX_TEST_DEVTOOLS_PORT: String(devtoolsPort), ...trial },
    stdio: 'ignore', detached: true });
  const tree = () => processTree(proc.pid);
  try {
    const page = await pageSocket(devtoolsPort, 'kavix-app://localhost/', proc);
    const shown = await until('the first screen of the company', () => page.run(firstScreenScript));
    const started = startedAt(proc.pid);
    page.close();
    return shown - started;
  } finally {
    await stop(proc, tree);
  }
}

async function measureShell(binary, account, trial = {}) {
  const devtoolsPort = await freePort();
  const home = mkdtempSync(join(tmpdir(), 'kavix-bench-shell-'));
  try {
    const proc = spawn(binary, ['--automation'], {
      env: { ...process.env, XDG_DATA_HOME: home, KAVIX_TEST_DEVTOOLS_PORT: String(devtoolsPort), ...trial },
      stdio: 'ignore', detached: true });
    const figures = await measure({ proc, devtoolsPort, pageUrl: 'kavix-app://localhost/', account });
    // The session store has long been saved (its delay is 200 ms; the memory reading took seconds).
    return { ...figures, signedInScreenMs: await measureSignedInStart(binary, home, trial) };
  } finally {
    rmSync(home, { recursive: true, force: true });
  }
}

async function measureChromium(url, account, extra = []) {
  const devtoolsPort = await freePort();
  const profile = mkdtempSync(join(tmpdir(), 'kavix-bench-chromium-'));
  try {
    const args = [`--app=${url}`, `--user-data-dir=${profile}`, `--remote-debugging-port=${devtoolsPort}`,
      '--remote-debugging-address=127.0.0.1', '--no-first-run', '--no-default-browser-check',
      '--disable-background-networking', '--disable-component-update', '--disable-sync', '--disable-default-apps',
      '--disable-domain-reliability', '--no-pings', '--disable-breakpad', '--disable-client-side-phishing-detection',
      '--disable-features=Translate,OptimizationHints,MediaRouter,AutofillServerCommunication',
      '--password-store=basic', '--window-size=1440,900', ...extra];
    // The sandbox cannot be set up for root, as for the shell.
    if (process.getuid?.() === 0) args.push('--no-sandbox');
    const proc = spawn(chromiumBinary, args, { stdio: 'ignore', detached: true });
    return await measure({ proc, devtoolsPort, pageUrl: url, marker: profile, account });
  } finally {
    rmSync(profile, { recursive: true, force: true });
  }
}

// ---- the backend and the account ----

async function startBackend() {
  const keys = JSON.parse(readFileSync(keysFile, 'utf8'));
  const url = new URL(keys.url);
  const inUse = await fetch(new URL('/auth/v1/health', url)).then(() => true, () => false);
  if (inUse) throw new Error(`something already answers at ${url.origin}; stop it (the benchmark starts its own backend there)`);
  const dataDir = mkdtempSync(join(tmpdir(), 'kavix-bench-backend-'));
  let log = '';
  const proc = spawn(backendBinary, ['--data-dir', dataDir, '--keys-file', keysFile, '--port', url.port],
    { stdio: ['ignore', 'pipe', 'pipe'], detached: true });
  proc.stdout.on('data', (d) => { log += d; });
  proc.stderr.on('data', (d) => { log += d; });
  const end = async () => {
    await stop(proc, () => processTree(proc.pid));
    // A backend that ended early leaves its database cluster running: stop that too.
    const home = existsSync(join(dataDir, 'cluster-home')) ? readFileSync(join(dataDir, 'cluster-home'), 'utf8').trim() : dataDir;
    const pidFile = join(home, 'pgdata', 'postmaster.pid');
    if (existsSync(pidFile)) {
      const pid = Number(readFileSync(pidFile, 'utf8').split('\n')[0]);
      try { process.kill(pid, 'SIGTERM'); } catch { /* gone */ }
      await until('the database cluster to stop', async () => !existsSync(`/proc/${pid}`), 30_000);
    }
    rmSync(dataDir, { recursive: true, force: true });
  };
  try {
    await until('the backend', async () => {
      if (proc.exitCode !== null) throw new Error('the backend ended');
      return (await fetch(new URL('/auth/v1/health', url))).ok;
    }, 120_000);
  } catch (e) {
    await end();
    throw new Error(`${e.message}:\n${log}`);
  }
  return { keys, stop: end };
}

// A confirmed user with a company of their own, made as the shell tests make them.
async function makeAccount(keys) {
  const client = (key) => createClient(keys.url, key, {
    auth: { persistSession: false, autoRefreshToken: false }, realtime: { transport: WebSocket } });
  const tag = randomBytes(4).toString('hex');
  const email = `marta.medida.${tag}@pruebas.kavix.test`;
  const password = `Medida-${tag}-2026`;
  const service = client(keys.service_key);
  const made = await service.auth.admin.createUser({ email, password, email_confirm: true,
    user_metadata: { full_name: 'Marta Medida' } });
  if (made.error) throw made.error;
  const owner = client(keys.anon_key);
  const signed = await owner.auth.signInWithPassword({ email, password });
  if (signed.error) throw signed.error;
  const slug = `medida-${tag}`;
  const company = await owner.rpc('create_organization', { p_legal_name: `Medida ${tag} SpA`,
    p_trade_name: `Medida ${tag}`, p_slug: slug, p_tax_id: null, p_timezone: 'America/Santiago',
    p_contact_email: null, p_contact_phone: null, p_country: null });
  if (company.error) throw company.error;
  return { email, password };
}

// ---- the run ----

// Settings tried on the "shell" side only.
const trial = Object.fromEntries((process.env.KAVIX_BENCH_SHELL_ENV ?? '').split(' ').filter(Boolean)
  .map((pair) => [pair.slice(0, pair.indexOf('=')), pair.slice(pair.indexOf('=') + 1)]));
if (process.env.KAVIX_BENCH_SHELL_SWITCHES) trial.QTWEBENGINE_CHROMIUM_FLAGS = process.env.KAVIX_BENCH_SHELL_SWITCHES;
for (const name of Object.keys(trial)) if (!/^[A-Z_][A-Z0-9_]*$/.test(name)) throw new Error(`not an environment name: ${name}`);

const backend = await startBackend();
const server = await serveDist(distDir, 0);
const url = `http://127.0.0.1:${server.address().port}/`;
const load = [loadavg()[0]];
const results = { shell: [], ...(earlierShell ? { earlier: [] } : {}), chromium: [], 'chromium-cpu': [] };
try {
  const account = await makeAccount(backend.keys);
  const sides = [
    ['shell', () => measureShell(shellBinary, account, trial)],
    ...(earlierShell ? [['earlier', () => measureShell(earlierShell, account)]] : []),
    ['chromium', () => measureChromium(url, account)],
    ['chromium-cpu', () => measureChromium(url, account, ['--disable-gpu'])],
  ].filter(([name]) => !onlySides || onlySides.includes(name));
  for (const name of Object.keys(results)) if (!sides.some(([n]) => n === name)) delete results[name];
  for (let i = 0; i < runs; i++) {
    for (const [name, run] of i % 2 ? [...sides].reverse() : sides) results[name].push(await run());
    load.push(loadavg()[0]);
    process.stderr.write(`run ${i + 1}/${runs} done\n`);
  }
} finally {
  server.close();
  await backend.stop();
}

const sorted = (xs) => [...xs].sort((a, b) => a - b);
const median = (xs) => { const s = sorted(xs); const m = s.length >> 1; return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2; };
// Median and the range of the runs: "312 (298–340)".
const figure = (xs, digits) => `${median(xs).toFixed(digits)} (${sorted(xs)[0].toFixed(digits)}–${sorted(xs).at(-1).toFixed(digits)})`;
const columns = ['first paint ms', 'signed-in screen ms', 'signed out PSS', 'signed out RSS', 'signed in PSS', 'signed in RSS', 'procs'];
const cells = (rs) => [figure(rs.map((r) => r.firstPaintMs), 0),
  rs.every((r) => r.signedInScreenMs !== undefined) ? figure(rs.map((r) => r.signedInScreenMs), 0) : '–',
  figure(rs.map((r) => r.signedOut.pssMiB), 1), figure(rs.map((r) => r.signedOut.rssMiB), 1),
  figure(rs.map((r) => r.signedIn.pssMiB), 1), figure(rs.map((r) => r.signedIn.rssMiB), 1),
  String(median(rs.map((r) => r.signedIn.processes)))];
const widths = columns.map((c, i) => Math.max(c.length, ...Object.values(results).map((rs) => cells(rs)[i].length)));
console.log(`${runs} run(s) per side, ${new Date().toISOString()}; medians (range) of the runs, memory in MiB;`
  + ` 1-minute load average ${median(load).toFixed(1)} (${Math.min(...load).toFixed(1)}–${Math.max(...load).toFixed(1)}) on ${
    (await import('node:os')).cpus().length} cores`);
if (Object.keys(trial).length) console.log(`the "shell" side ran with ${JSON.stringify(trial)}`);
console.log(`${''.padEnd(13)}${columns.map((c, i) => c.padStart(widths[i] + 2)).join('')}`);
for (const [name, rs] of Object.entries(results))
  console.log(`${name.padEnd(13)}${cells(rs).map((c, i) => c.padStart(widths[i] + 2)).join('')}`);
const unsteady = Object.entries(results).flatMap(([name, rs]) => rs.flatMap((r, i) =>
  [['signed out', r.signedOut], ['signed in', r.signedIn]].filter(([, m]) => !m.steady).map(([s]) => `${name} run ${i + 1} ${s}`)));
if (unsteady.length) console.log(`memory still moving after 30 s: ${unsteady.join(', ')}`);
if (showProcesses) for (const [name, rs] of Object.entries(results)) {
  console.log(`${name}: PSS by process, signed in (first run)`);
  for (const p of rs[0].signedIn.each) console.log(`  ${p.pssMiB.toFixed(1).padStart(7)} MiB  ${p.kind}`);
}
if (showResources) for (const [name, rs] of Object.entries(results)) {
  console.log(`${name}: what the signed-in page loaded (first run)`);
  for (const r of rs[0].resources ?? []) console.log(`  ${r.type.padEnd(14)} ${String(r.bytes).padStart(9)}  ${r.name}`);
}
console.log(JSON.stringify(Object.fromEntries(Object.entries(results).map(([k, rs]) =>
  [k, rs.map(({ resources: _, signedOut: { each: _o, ...o }, signedIn: { each: _i, ...i }, ...r }) =>
    ({ ...r, signedOut: o, signedIn: i }))]))));
