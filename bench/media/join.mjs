#!/usr/bin/env node
// Joining a meeting of three from the interface: the time from pressing "Unirme ahora" in the lobby
// (two members already in the call, publishing camera and microphone) to the first remote video
// frame on the stage, and to both; the median of several runs. Beside it, in the same run, the
// baseline: the bare media client joining the same kind of room with a grant already in hand, to
// its first and both remote frames. Starts its own backend (on the address the built interface
// names, from the keys file), kavix-media and Chromium with fake devices.
// Usage: node bench/media/join.mjs [RUNS]   (KAVIX_BENCH_PORT: two free loopback ports, default 54440;
// the built dist/ and build/ are used as they are: run scripts/build first)
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { extname, join } from 'node:path';
import { randomUUID } from 'node:crypto';
import { fileURLToPath } from 'node:url';
import { createClient } from '@supabase/supabase-js';
import { chromium } from 'playwright-core';
import WebSocket from 'ws';
import { build } from 'vite';
import { serveDist } from '../../scripts/serve-dist.mjs';

const root = fileURLToPath(new URL('../..', import.meta.url));
const runs = Number(process.argv[2] ?? 5);
const port = Number(process.env.KAVIX_BENCH_PORT ?? 54440);
const keysFile = process.env.KAVIX_KEYS_FILE ?? join(root, '.local/keys.json');
for (const f of ['build/backend/kavix-backend', 'build/media/kavix-media', 'dist/index.html']) {
  if (!existsSync(join(root, f))) { console.error(`${f} is missing: run scripts/build`); process.exit(1); }
}
const keys = JSON.parse(readFileSync(keysFile, 'utf8'));
const dir = mkdtempSync(join(tmpdir(), 'kavix-join-bench-'));
const children = [];
const stopAll = () => { for (const c of children) if (c.exitCode === null) c.kill('SIGTERM'); };
process.on('exit', () => { stopAll(); rmSync(dir, { recursive: true, force: true }); });
process.on('SIGINT', () => process.exit(130));

function start(binary, args, ready) {
  const child = spawn(join(root, binary), args, { stdio: ['ignore', 'pipe', 'pipe'] });
  children.push(child);
  let out = '';
  return new Promise((ok, fail) => {
    const seen = (d) => { out += d; if (out.includes(ready)) ok(child); };
    child.stdout.on('data', seen);
    child.stderr.on('data', seen);
    child.on('exit', (c) => fail(new Error(`${binary} exited (${c}): ${out}`)));
  });
}

const mediaKeys = join(dir, 'media-keys.json');
await start('build/media/kavix-media', ['--keys-file', mediaKeys, '--port', String(port)], 'escuchando en');
await start('build/backend/kavix-backend', ['--data-dir', join(dir, 'data'), '--keys-file', keysFile,
  '--media-keys-file', mediaKeys, '--port', new URL(keys.url).port], 'listening on');

const service = createClient(keys.url, keys.service_key, { auth: { persistSession: false }, realtime: { transport: WebSocket } });
const PASSWORD = 'Banco-Prueba-2026';
async function user(name) {
  const email = `${name.toLowerCase()}.${randomUUID().slice(0, 8)}@bench.kavix.test`;
  const made = await service.auth.admin.createUser({ email, password: PASSWORD, email_confirm: true, user_metadata: { full_name: name } });
  if (made.error) throw made.error;
  await service.from('profiles').update({ full_name: name }).eq('id', made.data.user.id);
  const client = createClient(keys.url, keys.anon_key, { auth: { persistSession: false }, realtime: { transport: WebSocket } });
  const signed = await client.auth.signInWithPassword({ email, password: PASSWORD });
  if (signed.error) throw signed.error;
  return { id: made.data.user.id, email, client };
}
const [host, ...members] = await Promise.all(['Ana', 'Beto', 'Carla'].map(user));
const org = await host.client.rpc('create_organization', {
  p_legal_name: 'Banco SpA', p_trade_name: 'Banco', p_slug: `banco-${randomUUID().slice(0, 8)}`, p_tax_id: null,
  p_timezone: 'America/Santiago', p_contact_email: null, p_contact_phone: null, p_country: 'Chile',
});
if (org.error) throw org.error;
const role = await service.from('roles').select('id').eq('org_id', org.data).eq('key', 'worker').single();
for (const m of members) {
  const added = await service.from('memberships').insert({ org_id: org.data, user_id: m.id, role_id: role.data.id, status: 'active' });
  if (added.error) throw added.error;
}
const newMeeting = async () => {
  const r = await host.client.rpc('create_meeting', { p_org: org.data, p_title: 'Banco', p_kind: 'instant' });
  if (r.error) throw r.error;
  return r.data;
};

const dist = await serveDist(join(root, 'dist'), 0);
const appUrl = `http://127.0.0.1:${dist.address().port}/`;
const bareDir = join(root, 'build/media-join-page');
await build({ root: join(root, 'tests/media/page'), base: './', logLevel: 'warn', configFile: false,
  build: { outDir: bareDir, emptyOutDir: true, target: 'es2022', chunkSizeWarningLimit: 4000 } });
const bare = createServer((req, res) => {
  const path = (req.url ?? '/').split('?')[0].replace(/\.\.+/g, '');
  const file = join(bareDir, path === '/' ? 'index.html' : path);
  if (!existsSync(file)) { res.writeHead(404).end(); return; }
  res.writeHead(200, { 'Content-Type': { '.html': 'text/html', '.js': 'text/javascript' }[extname(file)] ?? 'application/octet-stream' })
    .end(readFileSync(file));
});
await new Promise((ok) => bare.listen(port + 1, '127.0.0.1', ok));

const browser = await chromium.launch({
  headless: true, chromiumSandbox: process.getuid?.() !== 0,
  executablePath: process.env.KAVIX_CHROMIUM ?? ['/usr/bin/chromium', '/usr/bin/chromium-browser'].find((p) => existsSync(p)),
  args: ['--disable-gpu', '--no-first-run', '--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream',
    '--allow-loopback-in-peer-connection', '--disable-features=WebRtcHideLocalIpsWithMdns', '--autoplay-policy=no-user-gesture-required'],
});

async function lobby(u, meetingId) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  const page = await context.newPage();
  await page.goto(`${appUrl}#/reuniones/${meetingId}/sala`);
  await page.getByLabel('Correo electrónico').fill(u.email);
  await page.getByLabel('Contraseña').fill(PASSWORD);
  await page.getByRole('button', { name: 'Iniciar sesión' }).click();
  await page.waitForFunction(() => [...document.querySelectorAll('button')].some((b) => b.textContent?.includes('Unirme ahora') && !b.disabled), undefined, { timeout: 30_000 });
  return page;
}

// Presses join inside the page and gives the times to the call view and to the first and the
// second remote camera with a frame (waiting for as many as `others` are in the call).
const pressJoin = (page, self, others) => page.evaluate(([me, want]) => new Promise((ok) => {
  const t0 = performance.now();
  const marks = {};
  const tick = () => {
    const now = performance.now() - t0;
    if (marks.view === undefined && document.querySelector('[data-testid="call-view"]')) marks.view = now;
    const playing = [...document.querySelectorAll('[data-participant][data-source="camera"]')]
      .filter((t) => t.dataset.participant !== me)
      .filter((t) => { const v = t.querySelector('video'); return v && v.readyState >= 2 && v.videoWidth > 0; }).length;
    if (playing >= 1 && marks.first === undefined) marks.first = now;
    if (playing >= 2 && marks.both === undefined) marks.both = now;
    if ((marks.view !== undefined && playing >= want) || now > 30_000) { ok(marks); return; }
    requestAnimationFrame(tick);
  };
  [...document.querySelectorAll('button')].find((b) => b.textContent?.includes('Unirme ahora')).click();
  requestAnimationFrame(tick);
}), [self, others]);

async function grantFor(u, meetingId) {
  const r = await u.client.functions.invoke('livekit-token', { body: { meeting_id: meetingId, action: 'join' } });
  if (r.error) throw r.error;
  return r.data;
}

// The bare client: join with a grant in hand; the times to the first and the second remote video frame.
const bareJoin = (page, grant) => page.evaluate(([url, token]) => new Promise((ok) => {
  const t0 = performance.now();
  const marks = {};
  const tick = () => {
    const now = performance.now() - t0;
    const playing = [...document.querySelectorAll('#media video')].filter((v) => v.readyState >= 2 && v.videoWidth > 0).length;
    if (playing >= 1 && marks.first === undefined) marks.first = now;
    if (playing >= 2) { marks.both = now; ok(marks); return; }
    if (now > 30_000) { ok(marks); return; }
    requestAnimationFrame(tick);
  };
  void window.kx.join(url, token);
  requestAnimationFrame(tick);
}), [grant.url, grant.token]);

const results = { ui: [], bare: [] };
for (let i = 0; i < runs; i++) {
  // The interface: two members in the call, the third presses join.
  const meeting = await newMeeting();
  const opened = [];
  for (const [n, u] of [host, members[0]].entries()) {
    const page = await lobby(u, meeting);
    await pressJoin(page, u.id, n);
    opened.push(page);
  }
  const third = await lobby(members[1], meeting);
  results.ui.push(await pressJoin(third, members[1].id, 2));
  for (const p of [...opened, third]) await p.context().close();

  // The bare client in a fresh room of the same shape.
  const room = await newMeeting();
  const barePages = [];
  for (const u of [host, members[0], members[1]]) {
    const context = await browser.newContext();
    const page = await context.newPage();
    await page.goto(`http://127.0.0.1:${port + 1}/`);
    await page.waitForFunction(() => window.kx !== undefined);
    barePages.push({ page, grant: await grantFor(u, room) });
  }
  for (const b of barePages.slice(0, 2)) await bareJoin(b.page, b.grant);
  results.bare.push(await bareJoin(barePages[2].page, barePages[2].grant));
  for (const b of barePages) await b.page.context().close();
  process.stderr.write(`run ${i + 1}/${runs}: interface ${JSON.stringify(results.ui.at(-1))}, bare client ${JSON.stringify(results.bare.at(-1))}\n`);
}

const median = (xs) => {
  const s = xs.filter((x) => x !== undefined).sort((a, b) => a - b);
  return s.length ? Math.round(s[Math.floor(s.length / 2)]) : NaN;
};
const row = (label, rs, keysShown) => console.log(`${label.padEnd(38)} ${keysShown.map((k) => `${String(median(rs.map((r) => r[k]))).padStart(7)} ms`).join('  ')}`);
console.log(`join of the third participant, median of ${runs} runs        view     first     both`);
row('interface: "Unirme ahora" to', results.ui, ['view', 'first', 'both']);
console.log(`${'bare media client: connect to'.padEnd(38)}       -  ${['first', 'both'].map((k) => `${String(median(results.bare.map((r) => r[k]))).padStart(7)} ms`).join('  ')}`);
await browser.close();
dist.close();
bare.close();
process.exit(0);
