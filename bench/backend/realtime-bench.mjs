// Measures the realtime service with the real client (run by bench/backend/realtime.sh).
// 1. SUBSCRIBERS sockets, each signed in as the same member, subscribe to INSERTs of their own
//    memberships; INSERTS rows are written one after another and every delivery's delay is taken
//    from the change's commit_timestamp (same machine clock).
// 2. IDLE_SOCKETS bare sockets each join one channel and stay idle; the backend's resident memory
//    is read from /proc before and after.
import { createClient } from '@supabase/supabase-js';
import { randomBytes } from 'node:crypto';
import { readFileSync } from 'node:fs';
import WebSocket from 'ws';

const [subscribers, inserts, idle] = process.argv.slice(2).map(Number);
const keys = JSON.parse(readFileSync(process.env.KAVIX_KEYS_FILE, 'utf8'));
const url = process.env.KAVIX_BACKEND_URL;
const pid = process.env.KAVIX_BACKEND_PID;
const opts = { auth: { persistSession: false, autoRefreshToken: false }, realtime: { transport: WebSocket } };
const service = createClient(url, keys.service_key, opts);
const must = (r) => { if (r.error) throw new Error(JSON.stringify(r.error)); return r.data; };
const rss = () => Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const pct = (sorted, p) => sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];

// A member and the companies its new memberships go into.
const email = `bench-${randomBytes(6).toString('hex')}@example.test`;
const password = `Bench-${randomBytes(8).toString('hex')}-aZ9`;
const user = must(await service.auth.admin.createUser({ email, password, email_confirm: true })).user;
const signer = createClient(url, keys.anon_key, opts);
const token = must(await signer.auth.signInWithPassword({ email, password })).session.access_token;
const companies = [];
for (let i = 0; i < inserts; i++) {
  const org = must(await service.from('organizations').insert({
    slug: `bench-${randomBytes(6).toString('hex')}`, trade_name: 'Banco', legal_name: 'Banco de Pruebas',
  }).select('id').single());
  const role = must(await service.from('roles').insert({ org_id: org.id, key: 'worker', name: 'Trabajador', rank: 10 })
    .select('id').single());
  companies.push({ org: org.id, role: role.id });
}

// Part 1: delivery delay.
const delays = [];
const clients = [];
await Promise.all(Array.from({ length: subscribers }, async (_, i) => {
  const c = createClient(url, keys.anon_key, { ...opts, accessToken: async () => token });
  await c.realtime.setAuth();
  clients.push(c);
  await new Promise((resolve, reject) => {
    c.channel(`me:${user.id}:${i}`)
      .on('postgres_changes', { event: 'INSERT', schema: 'public', table: 'memberships', filter: `user_id=eq.${user.id}` },
        (p) => delays.push(Date.now() - Date.parse(p.commit_timestamp)))
      .subscribe((s, err) => (s === 'SUBSCRIBED' ? resolve() : s !== 'CLOSED' && reject(err ?? new Error(s))));
  });
}));
for (const c of companies) {
  const before = delays.length;
  must(await service.from('memberships').insert({ user_id: user.id, org_id: c.org, role_id: c.role }));
  const end = Date.now() + 5000;
  while (delays.length < before + subscribers && Date.now() < end) await sleep(2);
}
const expected = subscribers * inserts;
delays.sort((x, y) => x - y);
console.log(`delivery: ${delays.length}/${expected} messages to ${subscribers} sockets over ${inserts} inserts`);
console.log(`delivery delay from commit: p50 ${pct(delays, 50)} ms, p99 ${pct(delays, 99)} ms, max ${delays.at(-1)} ms`);
await Promise.all(clients.map((c) => c.removeAllChannels()));
clients.forEach((c) => c.realtime.disconnect());
await sleep(1000);

// Part 2: idle sockets.
const base = rss();
const socketUrl = `${url.replace(/^http/, 'ws')}/realtime/v1/websocket?apikey=${keys.anon_key}&vsn=2.0.0`;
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
await sleep(500);
process.exit(0);
