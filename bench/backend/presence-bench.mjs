// Measures presence on one company channel (run by bench/backend/presence.sh).
// MEMBERS accounts join one company; each opens a bare socket, joins the private `org:<company>`
// topic under its own id (with a token signed like the auth service's) and announces once.
// 1. Reach: ROUNDS times, one member re-announces with a new beat; the time until the last member's
//    socket has the join is one sample. The baseline is a broadcast of the same payload on a public
//    topic that the same sockets joined.
// 2. CPU per tick: the backend's user+system time (from /proc) while MEMBERS announcements (a tick
//    after every window woke at once), or a quarter of them (the renewals of an ordinary tick), are
//    delivered to everyone; the baseline is the same wall time with nobody announcing.
import { createClient } from '@supabase/supabase-js';
import { createHmac, randomBytes } from 'node:crypto';
import { readFileSync } from 'node:fs';
import WebSocket from 'ws';

const [members, rounds] = process.argv.slice(2).map(Number);
const keys = JSON.parse(readFileSync(process.env.KAVIX_KEYS_FILE, 'utf8'));
const url = process.env.KAVIX_BACKEND_URL;
const pid = process.env.KAVIX_BACKEND_PID;
const opts = { auth: { persistSession: false, autoRefreshToken: false }, realtime: { transport: WebSocket } };
const service = createClient(url, keys.service_key, opts);
const must = (r) => { if (r.error) throw new Error(JSON.stringify(r.error)); return r.data; };
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const pct = (sorted, p) => sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
const ticksPerSecond = 100;  // USER_HZ on Linux
const cpuMs = () => {
  const fields = readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
  return ((Number(fields[11]) + Number(fields[12])) * 1000) / ticksPerSecond;
};

const b64 = (o) => Buffer.from(JSON.stringify(o)).toString('base64url');
function token(sub) {
  const now = Math.floor(Date.now() / 1000);
  const head = b64({ alg: 'HS256', typ: 'JWT' });
  const body = b64({ aud: 'authenticated', role: 'authenticated', sub, iat: now, exp: now + 3600 });
  return `${head}.${body}.${createHmac('sha256', keys.jwt_secret).update(`${head}.${body}`).digest('base64url')}`;
}

// The company and its members.
const tag = randomBytes(4).toString('hex');
const org = must(await service.from('organizations').insert({
  slug: `presencia-${tag}`, trade_name: 'Presencia', legal_name: 'Presencia de Pruebas',
}).select('id').single()).id;
const role = must(await service.from('roles').insert({ org_id: org, key: 'worker', name: 'Trabajador', rank: 10 })
  .select('id').single()).id;
const ids = [];
for (let i = 0; i < members; i += 20) {
  const batch = await Promise.all(Array.from({ length: Math.min(20, members - i) }, (_, k) => service.auth.admin.createUser({
    email: `p${i + k}-${tag}@example.test`, password: `Bench-${tag}-${i + k}-aZ9`, email_confirm: true,
  })));
  ids.push(...batch.map((r) => must(r).user.id));
}
must(await service.from('memberships').insert(ids.map((user_id) => ({ user_id, org_id: org, role_id: role }))));

const topic = `realtime:org:${org}`;
const plain = `realtime:bench-${tag}`;
const socketUrl = `${url.replace(/^http/, 'ws')}/realtime/v1/websocket?apikey=${keys.anon_key}&vsn=2.0.0`;

// One member's socket: waits for frames that contain a marker text.
class Member {
  constructor(id) { this.id = id; this.waiters = []; this.ref = 10; }
  open() {
    return new Promise((resolve, reject) => {
      this.ws = new WebSocket(socketUrl);
      this.ws.once('error', reject);
      this.ws.on('message', (data) => {
        const text = data.toString();
        for (const w of this.waiters.splice(0)) {
          if (text.includes(w.marker)) w.resolve(performance.now()); else this.waiters.push(w);
        }
      });
      this.ws.once('open', resolve);
    });
  }
  wait(marker) { return new Promise((resolve) => this.waiters.push({ marker, resolve })); }
  send(frame) { this.ws.send(JSON.stringify(frame)); }
  async join() {
    const joined = this.wait('"phx_reply"');
    this.send(['1', '1', topic, 'phx_join', { config: { private: true, presence: { key: this.id, enabled: true } }, access_token: token(this.id) }]);
    await joined;
    const plainJoined = this.wait('"phx_reply"');
    this.send(['2', '2', plain, 'phx_join', { config: { broadcast: { self: true } } }]);
    await plainJoined;
  }
  announce(beat) {
    this.send(['1', String(++this.ref), topic, 'presence', { type: 'presence', event: 'track', payload: { idle: false, call: false, beat } }]);
  }
  broadcast(beat) {
    this.send(['2', String(++this.ref), plain, 'broadcast', { type: 'broadcast', event: 'presence', payload: { idle: false, call: false, beat } }]);
  }
}

console.error(`${ids.length} members made; joining`);
const all = ids.map((id) => new Member(id));
for (let i = 0; i < all.length; i += 50) await Promise.all(all.slice(i, i + 50).map(async (m) => { await m.open(); await m.join(); }));
console.error("all joined; measuring");
let beat = 0;
for (const m of all) m.announce(++beat);
await sleep(3000);

// 1. Reach.
async function reach(send) {
  const samples = [];
  for (let r = 0; r < rounds; r++) {
    const b = ++beat;
    const marker = `"beat":${b},`;
    const arrivals = all.map((m) => m.wait(marker));
    const start = performance.now();
    send(all[r % all.length], b);
    const times = await Promise.all(arrivals);
    samples.push(Math.max(...times) - start);
    await sleep(20);
  }
  return samples.sort((x, y) => x - y);
}
const presenceReach = await reach((m, b) => m.announce(b));
const broadcastReach = await reach((m, b) => m.broadcast(b));
const fmt = (s) => `p50 ${pct(s, 50).toFixed(1)} ms, p99 ${pct(s, 99).toFixed(1)} ms`;
console.log(`one announcement reaching all ${members} members (${rounds} rounds): presence ${fmt(presenceReach)}; broadcast of the same payload ${fmt(broadcastReach)}`);

// 2. CPU per tick.
async function tick(announcers) {
  const before = cpuMs();
  const start = performance.now();
  const waits = [];
  for (const m of announcers) {
    const b = ++beat;
    const marker = `"beat":${b},`;
    waits.push(Promise.all(all.map((peer) => peer.wait(marker))));
    m.announce(b);
  }
  await Promise.all(waits);
  const wall = performance.now() - start;
  await sleep(200);
  return { cpu: cpuMs() - before, wall: performance.now() - start };
}
async function silent(ms) {
  const before = cpuMs();
  await sleep(ms);
  return cpuMs() - before;
}
const full = await tick(all);
const quarter = await tick(all.slice(0, Math.ceil(members / 4)));
const idleCpu = await silent(full.wall);
console.log(`backend CPU per tick: every member renewing ${full.cpu.toFixed(0)} ms (${(full.wall).toFixed(0)} ms wall), `
  + `a quarter renewing ${quarter.cpu.toFixed(0)} ms (${quarter.wall.toFixed(0)} ms wall), `
  + `nobody announcing ${idleCpu.toFixed(0)} ms over ${full.wall.toFixed(0)} ms`);

for (const m of all) m.ws.close();
await sleep(300);
process.exit(0);
