#!/usr/bin/env node
// kavix-media with 3, 6 and 9 participants publishing 640x360 video and audio in one room, in one
// run, beside baselines without the server (the same video over direct connections between pages:
// one stream, and the 30 encodes and decodes that 6 participants cost):
// kavix-media's CPU and resident memory, and the delay of a video frame from drawing on the sender
// to display on the receiver (p50/p99), read from a time stamp drawn into each frame.
// Usage: node bench/media/run.mjs [SECONDS_PER_SIZE]   (KAVIX_BENCH_PORT: two free loopback ports;
// KAVIX_BENCH_SIZES: the room sizes, default 3,6,9; "RSS after" is read once that room has closed)
import { spawn } from 'node:child_process';
import { createHmac } from 'node:crypto';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:http';
import { cpus, tmpdir } from 'node:os';
import { extname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { build } from 'vite';

const root = fileURLToPath(new URL('../..', import.meta.url));
const seconds = Number(process.argv[2] ?? 15);
const port = Number(process.env.KAVIX_BENCH_PORT ?? 54430);
const sizes = (process.env.KAVIX_BENCH_SIZES ?? '3,6,9').split(',').map(Number);
const tick = 100;  // clock ticks per second (/proc/PID/stat)

const binary = join(root, 'build/media/kavix-media');
if (!existsSync(binary)) { console.error(`${binary} is missing: run scripts/build`); process.exit(1); }

// The page, built from the installed client and served on loopback.
const outDir = join(root, 'build/media-bench-page');
await build({ root: join(root, 'bench/media/page'), base: './', logLevel: 'warn', configFile: false,
  build: { outDir, emptyOutDir: true, target: 'es2022', chunkSizeWarningLimit: 4000 } });
const types = { '.html': 'text/html', '.js': 'text/javascript' };
const pageServer = createServer((req, res) => {
  const path = (req.url ?? '/').split('?')[0].replace(/\.\.+/g, '');
  const file = join(outDir, path === '/' ? 'index.html' : path);
  if (!existsSync(file)) { res.writeHead(404).end(); return; }
  res.writeHead(200, { 'Content-Type': types[extname(file)] ?? 'application/octet-stream' }).end(readFileSync(file));
});
await new Promise((ok) => pageServer.listen(port + 1, '127.0.0.1', ok));
const pageUrl = `http://127.0.0.1:${port + 1}/`;

const dir = mkdtempSync(join(tmpdir(), 'kavix-media-bench-'));
const server = spawn(binary, ['--keys-file', join(dir, 'keys.json'), '--port', String(port)], { stdio: ['ignore', 'ignore', 'pipe'] });
process.on('exit', () => { if (server.exitCode === null) server.kill('SIGTERM'); });
let serverLog = '';
await new Promise((ok, fail) => {
  server.stderr.on('data', (d) => { serverLog += d; if (serverLog.includes('escuchando en')) ok(); });
  server.on('exit', (c) => fail(new Error(`kavix-media exited (${c}): ${serverLog}`)));
});
const keys = JSON.parse(readFileSync(join(dir, 'keys.json'), 'utf8'));
const b64 = (v) => Buffer.from(v).toString('base64url');
function token(identity, room) {
  const now = Math.floor(Date.now() / 1000);
  const head = `${b64(JSON.stringify({ alg: 'HS256', typ: 'JWT' }))}.${b64(JSON.stringify({
    iss: keys.api_key, sub: identity, name: identity, nbf: now - 5, exp: now + 3600,
    video: { room, roomJoin: true, canPublish: true, canSubscribe: true, canPublishData: true } }))}`;
  return `${head}.${createHmac('sha256', keys.api_secret).update(head).digest('base64url')}`;
}

const procStat = (pid) => {
  const f = readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
  return Number(f[11]) + Number(f[12]);  // utime + stime
};
// Busy and total jiffies of the whole machine, over all cores.
const machine = () => {
  const f = readFileSync('/proc/stat', 'utf8').split('\n')[0].trim().split(/\s+/).slice(1).map(Number);
  const idle = f[3] + f[4];
  const total = f.reduce((a, b) => a + b, 0);
  return { busy: total - idle, total };
};
const rssMiB = (pid) => Number(readFileSync(`/proc/${pid}/status`, 'utf8').match(/VmRSS:\s+(\d+)/)[1]) / 1024;
const pct = (xs, p) => { const s = [...xs].sort((a, b) => a - b); return s.length ? s[Math.min(s.length - 1, Math.floor(p * s.length))] : NaN; };

const browser = await chromium.launch({
  executablePath: process.env.KAVIX_CHROMIUM ?? '/usr/bin/chromium', headless: true, chromiumSandbox: process.getuid?.() !== 0,
  args: ['--disable-gpu', '--no-first-run', '--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream',
    '--allow-loopback-in-peer-connection', '--disable-features=WebRtcHideLocalIpsWithMdns',
    '--autoplay-policy=no-user-gesture-required', '--disable-background-timer-throttling',
    '--disable-renderer-backgrounding', '--disable-backgrounding-occluded-windows'],
});

async function openPage() {
  const ctx = await browser.newContext();
  const page = await ctx.newPage();
  await page.goto(pageUrl);
  await page.waitForFunction(() => window.kx !== undefined);
  return page;
}

async function measure(pages) {
  await Promise.all(pages.map((p) => p.evaluate(() => window.kx.take())));
  const cpu0 = procStat(server.pid), t0 = Date.now(), m0 = machine();
  let rss = rssMiB(server.pid);
  const until = Date.now() + seconds * 1000;
  while (Date.now() < until) {
    await new Promise((ok) => setTimeout(ok, 500));
    rss = Math.max(rss, rssMiB(server.pid));
  }
  const cpu = ((procStat(server.pid) - cpu0) / tick) / ((Date.now() - t0) / 1000) * 100;
  const m1 = machine();
  const busy = ((m1.busy - m0.busy) / (m1.total - m0.total)) * 100;
  const taken = await Promise.all(pages.map((p) => p.evaluate(() => window.kx.take())));
  const delays = taken.flatMap((t) => t.delays);
  const frames = taken.reduce((n, t) => n + t.frames, 0);
  return { cpu, rss, delays, fps: frames / seconds, busy };
}

const threads = (pid) => Number(readFileSync(`/proc/${pid}/status`, 'utf8').match(/Threads:\s+(\d+)/)[1]);
const idle = { rss: rssMiB(server.pid), threads: threads(server.pid) };
const rows = [];
// Baselines without the server: one direct stream, and the codec work of 6 participants (30
// encodes and 30 decodes of 640x360) done by 6 pages over direct connections.
for (const [pagesCount, perPage] of [[1, 1], [6, 5]]) {
  const pages = [];
  for (let i = 0; i < pagesCount; i++) pages.push(await openPage());
  await Promise.all(pages.map((p) => p.evaluate((k) => window.kx.loopback(k), perPage)));
  await Promise.all(pages.map((p) => p.waitForFunction((k) => window.kx.subscribed() >= k, perPage)));
  await new Promise((ok) => setTimeout(ok, 5000));  // let the encoders reach their rate
  const m = await measure(pages);
  const streams = pagesCount * perPage;
  rows.push({ name: `baseline: ${streams} direct, no server`, ...m, streams, cpu: NaN, rss: NaN });
  for (const p of pages) await p.context().close();
}
let joined = 0, rounds = 0;
for (const n of sizes) {
  const room = `bench-${n}`;
  const pages = [];
  for (let i = 0; i < n; i++) pages.push(await openPage());
  await Promise.all(pages.map((p, i) => p.evaluate(([u, t]) => window.kx.join(u, t), [`ws://127.0.0.1:${port}`, token(`p${i}`, room)])));
  await Promise.all(pages.map((p) => p.waitForFunction((k) => window.kx.subscribed() >= k, n - 1, { timeout: 60_000 })));
  await new Promise((ok) => setTimeout(ok, 5000));  // let every encoder reach its rate
  const m = await measure(pages);
  const row = { name: `kavix-media, ${n} participants`, ...m, streams: n * (n - 1) };
  rows.push(row);
  for (const p of pages) await p.context().close();
  // Everyone left: the room closes and its connections are released.
  joined += n;
  rounds += 1;
  const count = (re) => (serverLog.match(re) ?? []).length;
  while (count(/ sale \(/g) < joined || count(/sala cerrada/g) < rounds) await new Promise((ok) => setTimeout(ok, 100));
  row.rssAfter = rssMiB(server.pid);
}
const after = { rss: rssMiB(server.pid), threads: threads(server.pid) };

await browser.close();
server.kill('SIGTERM');
console.log(`kavix-media idle: ${idle.rss.toFixed(0)} MiB RSS, ${idle.threads} threads; after every room closed: ${after.rss.toFixed(0)} MiB RSS, ${after.threads} threads`);
pageServer.close();
rmSync(dir, { recursive: true, force: true });

console.log(`machine: ${cpus().length} cores (busy = all processes, this run's browser included); ${seconds} s measured per row;`);
console.log('delay = drawn on the sender page to shown on the receiver page; frames/s = frames shown, summed over all receivers');
console.log('row                              | video streams | frames/s shown | delay p50 | delay p99 | kavix-media CPU | RSS      | RSS after | machine busy');
for (const r of rows) {
  const f = (v, d = 0) => (Number.isFinite(v) ? v.toFixed(d) : '-');
  console.log(`${r.name.padEnd(33)}| ${String(r.streams).padStart(13)} | ${f(r.fps).padStart(14)} | ${f(pct(r.delays, 0.5)).padStart(6)} ms | ${f(pct(r.delays, 0.99)).padStart(6)} ms | ${f(r.cpu).padStart(12)} % | ${f(r.rss).padStart(4)} MiB | ${f(r.rssAfter).padStart(5)} MiB | ${f(r.busy)} %`);
}
