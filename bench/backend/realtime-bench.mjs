// Measures the realtime service (run by bench/backend/realtime.sh).
// 1. Fan-out, once per scenario "SOCKETS[:REFUSED]": SOCKETS accounts (made in one SQL batch on the
//    cluster), each on its own socket with its own token, subscribe to INSERTs of one company's roles.
//    The first SOCKETS-REFUSED are members of that company; the others belong to another one, so the
//    row rules refuse them the rows. After a warm-up, INSERTS rows are written one after another
//    through the REST service; each delivery's delay is taken from just before the insert was sent.
//    The sockets are spread over CLIENT_THREADS threads (default 4), so that the client reading a
//    thousand frames one after another does not add its own queue to the delays.
//    Every delivery is checked: a row reaching a refused socket, a second copy or a missing copy is
//    counted, and any of them fails the run. The CPU time of the backend and of the database's
//    processes over the measured inserts is read from /proc.
// 2. IDLE_SOCKETS bare sockets each join one channel and stay idle; the backend's resident memory
//    is read from /proc before and after.
import { createClient } from '@supabase/supabase-js';
import { execFileSync } from 'node:child_process';
import { createHmac, randomBytes } from 'node:crypto';
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { isMainThread, parentPort, Worker, workerData } from 'node:worker_threads';
import WebSocket from 'ws';

const [scenarioList, insertsArg, idleArg, warmupArg, threadsArg] = process.argv.slice(2);
const inserts = Number(insertsArg);
const idle = Number(idleArg);
const warmup = Number(warmupArg ?? 5);
const threads = Number(threadsArg ?? 4);
const keys = JSON.parse(readFileSync(process.env.KAVIX_KEYS_FILE, 'utf8'));
const url = process.env.KAVIX_BACKEND_URL;
const pid = process.env.KAVIX_BACKEND_PID;
const dataDir = process.env.KAVIX_DATA_DIR;
const opts = { auth: { persistSession: false, autoRefreshToken: false }, realtime: { transport: WebSocket } };
const service = createClient(url, keys.service_key, opts);
const must = (r) => { if (r.error) throw new Error(JSON.stringify(r.error)); return r.data; };
const rss = () => Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const pct = (sorted, p) => sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
const socketUrl = `${url.replace(/^http/, 'ws')}/realtime/v1/websocket?apikey=${keys.anon_key}&vsn=2.0.0`;

// The cluster's own files: the data folder, or the folder its `cluster-home` names.
const marker = join(dataDir, 'cluster-home');
const clusterHome = existsSync(marker) ? readFileSync(marker, 'utf8').trim() : dataDir;
const sql = (text) => execFileSync('psql', ['-h', join(clusterHome, 'run'), '-U', 'postgres', '-d', 'postgres',
  '-v', 'ON_ERROR_STOP=1', '-Atc', text], { encoding: 'utf8', maxBuffer: 64 << 20 }).trim();

// CPU time (ms) of a process from /proc, user + system; 0 once it is gone.
const ticksPerSecond = 100;  // USER_HZ on Linux
function cpuOf(p) {
  try {
    const fields = readFileSync(`/proc/${p}/stat`, 'utf8').split(') ')[1].split(' ');
    return ((Number(fields[11]) + Number(fields[12])) * 1000) / ticksPerSecond;
  } catch { return 0; }
}
const postmaster = Number(readFileSync(join(clusterHome, 'pgdata', 'postmaster.pid'), 'utf8').split('\n')[0]);
function databaseCpu() {
  let total = cpuOf(postmaster);
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (readFileSync(`/proc/${entry}/stat`, 'utf8').split(') ')[1].split(' ')[1] === String(postmaster)) total += cpuOf(entry);
    } catch { /* gone meanwhile */ }
  }
  return total;
}

const b64 = (o) => Buffer.from(JSON.stringify(o)).toString('base64url');
function token(sub) {
  const now = Math.floor(Date.now() / 1000);
  const head = b64({ alg: 'HS256', typ: 'JWT' });
  const body = b64({ aud: 'authenticated', role: 'authenticated', sub, iat: now, exp: now + 3600 });
  return `${head}.${body}.${createHmac('sha256', keys.jwt_secret).update(`${head}.${body}`).digest('base64url')}`;
}

// Two companies and `count` accounts: the first `allowed` are members of the watched one, the rest
// of the other.
function population(count, allowed) {
  const tag = randomBytes(4).toString('hex');
  const out = sql(`
    with watched as (insert into public.organizations (slug, trade_name, legal_name)
                     values ('rt-a-${tag}', 'Banco', 'Banco de Pruebas') returning id),
         other as (insert into public.organizations (slug, trade_name, legal_name)
                   values ('rt-b-${tag}', 'Otro', 'Otro de Pruebas') returning id),
         roles as (insert into public.roles (org_id, key, name, rank)
                   select id, 'worker', 'Trabajador', 10 from watched union all
                   select id, 'worker', 'Trabajador', 10 from other returning id, org_id),
         people as (insert into auth.users (email)
                    select format('rt-%s-%s@example.test', g, '${tag}') from generate_series(1, ${count}) g
                    returning id, email),
         numbered as (select id, row_number() over (order by email) n from people),
         placed as (insert into public.memberships (user_id, org_id, role_id)
                    select n.id, r.org_id, r.id from numbered n join roles r
                      on r.org_id = case when n.n <= ${allowed} then (select id from watched) else (select id from other) end
                    returning user_id, org_id)
    select (select id from watched) || ' ' || string_agg(p.user_id || ':' || (p.org_id = (select id from watched)), ' ')
      from placed p`);
  const [org, ...rest] = out.split(' ');
  return { org, users: rest.map((s) => { const [id, ok] = s.split(':'); return { id, allowed: ok === 'true' }; }) };
}

// One subscriber's socket: records the roles it is sent and when (milliseconds on the clock all
// threads share).
const now = () => performance.timeOrigin + performance.now();
class Subscriber {
  constructor(user, onRow) { this.user = user; this.got = new Map(); this.waiters = []; this.onRow = onRow; }
  open(org) {
    return new Promise((resolve, reject) => {
      this.ws = new WebSocket(socketUrl);
      this.ws.once('error', reject);
      this.ws.on('message', (data) => {
        const at = now();
        const [, ref, , event, payload] = JSON.parse(data.toString());
        if (event === 'postgres_changes') {
          const key = payload.data.record?.key;
          const times = this.got.get(key) ?? [];
          times.push(at);
          this.got.set(key, times);
          if (times.length === 1) this.onRow(this, key);
        } else if (event === 'phx_reply') {
          const i = this.waiters.findIndex((w) => w.ref === ref);
          if (i >= 0) this.waiters.splice(i, 1)[0].resolve(payload);
        }
      });
      this.ws.once('open', async () => {
        const reply = await this.call('1', `realtime:roles-${this.user.id}`, 'phx_join', {
          config: { postgres_changes: [{ event: 'INSERT', schema: 'public', table: 'roles', filter: `org_id=eq.${org}` }] },
          access_token: token(this.user.id),
        });
        if (reply.status !== 'ok') reject(new Error(`join refused: ${JSON.stringify(reply)}`)); else resolve();
      });
    });
  }
  call(joinRef, topic, event, payload) {
    const ref = String(Math.random()).slice(2);
    return new Promise((resolve) => {
      this.waiters.push({ ref, resolve });
      this.ws.send(JSON.stringify([joinRef, ref, topic, event, payload]));
    });
  }
  // A heartbeat: its reply leaves the server behind everything queued for this socket before it.
  flush() { return this.call(null, 'phoenix', 'heartbeat', {}); }
}

// A thread of the client holding a share of the sockets, so that reading a change's frames is not
// one thread's queue: it reports how many of its members have each row, and at the end every
// delivery with its time.
async function clientThread() {
  const { org, users } = workerData;
  const counts = new Map();
  const members = users.filter((u) => u.allowed).length;
  const subs = users.map((u) => new Subscriber(u, (s, key) => {
    if (!s.user.allowed) return;
    const n = (counts.get(key) ?? 0) + 1;
    counts.set(key, n);
    if (n === members) parentPort.postMessage({ all: key });
  }));
  for (let i = 0; i < subs.length; i += 50) await Promise.all(subs.slice(i, i + 50).map((s) => s.open(org)));
  parentPort.postMessage({ ready: true, members });
  parentPort.on('message', async (m) => {
    if (m.finish) {
      await Promise.all(subs.map((s) => s.flush()));
      parentPort.postMessage({ got: subs.map((s) => ({ user: s.user, got: [...s.got] })) });
      subs.forEach((s) => s.ws.close());
    }
  });
}

function ask(w, question, answer) {
  return new Promise((resolve) => {
    const on = (m) => { if (answer in m) { w.off('message', on); resolve(m); } };
    w.on('message', on);
    w.postMessage(question);
  });
}

async function fanOut(count, refusedCount) {
  const { org, users } = population(count, count - refusedCount);
  const workers = [];
  for (let t = 0; t < threads; t++) {
    const share = users.filter((_, i) => i % threads === t);
    const w = new Worker(new URL(import.meta.url), { workerData: { org, users: share }, argv: process.argv.slice(2) });
    w.on('error', (e) => { console.error(e); process.exit(1); });
    workers.push({ w, members: 0, done: new Set() });
  }
  await Promise.all(workers.map((x) => new Promise((resolve) => {
    const on = (m) => { if (m.ready) { x.members = m.members; x.w.off('message', on); resolve(); } };
    x.w.on('message', on);
  })));
  const waiting = new Map();
  for (const x of workers) x.w.on('message', (m) => {
    if (!('all' in m)) return;
    x.done.add(m.all);
    if (workers.every((y) => y.members === 0 || y.done.has(m.all))) waiting.get(m.all)?.();
  });
  const sent = new Map();
  const insert = async (key) => {
    const arrived = new Promise((resolve) => {
      waiting.set(key, resolve);
      setTimeout(resolve, 20_000);
    });
    sent.set(key, now());
    must(await service.from('roles').insert({ org_id: org, key, name: 'Banco', rank: 5 }));
    await arrived;
  };
  // The process's time: every thread of the client.
  const clientCpu = () => { const u = process.cpuUsage(); return (u.user + u.system) / 1000; };
  for (let i = 0; i < warmup; i++) await insert(`warm-${i}`);
  const cpuBefore = { backend: cpuOf(pid), database: databaseCpu(), bench: clientCpu() };
  const wallStart = performance.now();
  for (let i = 0; i < inserts; i++) await insert(`row-${i}`);
  const wall = performance.now() - wallStart;
  const cpu = { backend: cpuOf(pid) - cpuBefore.backend, database: databaseCpu() - cpuBefore.database,
    bench: clientCpu() - cpuBefore.bench };
  const subs = (await Promise.all(workers.map((x) => ask(x.w, { finish: true }, 'got')))).flatMap((m) => m.got);
  await Promise.all(workers.map((x) => x.w.terminate()));

  const delays = [];
  let wrong = 0, missing = 0, copies = 0, allowedCount = 0;
  for (const s of subs) {
    if (s.user.allowed) allowedCount++;
    const got = new Map(s.got);
    for (const [key, times] of got) {
      // The company's own first role, written with the accounts, reaches the members who joined
      // before the feed got to it; to them it is a row like any other.
      if (key === 'worker' && s.user.allowed) continue;
      if (!sent.has(key) || !s.user.allowed) {
        if (wrong < 5) console.error(`wrong delivery: row ${key} to ${s.user.allowed ? 'member' : 'refused'} ${s.user.id}`);
        wrong += times.length;
        continue;
      }
      copies += times.length - 1;
      if (key.startsWith('row-')) delays.push(times[0] - sent.get(key));
    }
    if (s.user.allowed) for (const key of sent.keys()) if (!got.has(key)) missing++;
  }
  delays.sort((x, y) => x - y);
  const f = (v) => (v === undefined ? '-' : v.toFixed(1));
  const share = (ms) => `${f(ms / inserts)} ms per insert (${f((100 * ms) / wall)} % of a core)`;
  console.log(`fan-out to ${count} sockets of distinct users, ${refusedCount} refused, ${inserts} inserts after ${warmup} warm-up (${threads} client threads):`);
  console.log(`  deliveries ${delays.length}/${allowedCount * inserts}; wrong ${wrong}, second copies ${copies}, missing ${missing}`);
  console.log(`  insert-to-delivery: p50 ${f(pct(delays, 50))} ms, p95 ${f(pct(delays, 95))} ms, p99 ${f(pct(delays, 99))} ms, max ${f(delays.at(-1))} ms`);
  console.log(`  CPU: backend ${share(cpu.backend)}, database ${share(cpu.database)}; the client's threads ${share(cpu.bench)}`);
  return wrong + copies + missing === 0;
}

if (!isMainThread) {
  await clientThread();
} else {
let ok = true;
for (const scenario of scenarioList.split(',')) {
  const [count, refusedCount = '0'] = scenario.split(':').map(Number);
  ok = (await fanOut(count, refusedCount)) && ok;
  await sleep(500);
}

// Part 2: idle sockets.
const base = rss();
const sockets = [];
for (let i = 0; i < idle; i += 100) {
  await Promise.all(Array.from({ length: Math.min(100, idle - i) }, (_, k) => new Promise((resolve, reject) => {
    const ws = new WebSocket(socketUrl);
    ws.once('error', reject);
    ws.once('open', () => ws.send(JSON.stringify(['1', '1', `realtime:idle-${i + k}`, 'phx_join', { config: {} }])));
    ws.once('message', () => resolve());
    sockets.push(ws);
  })));
}
await sleep(2000);
const loaded = rss();
console.log(`resident memory: ${(base / 1024).toFixed(1)} MiB before, ${(loaded / 1024).toFixed(1)} MiB with ${idle} idle joined sockets (${((loaded - base) / idle).toFixed(1)} KiB each)`);
sockets.forEach((s) => s.close());
if (!ok) {
  console.log('FAILED: some deliveries did not match the row rules');
  process.exit(1);
}
process.exit(0);
}
