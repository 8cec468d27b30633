// Measures uploads and downloads of one 50 MiB file (run by bench/backend/files.sh).
// 1. Baseline: the same bytes copied from one file to another in the backend's data folder, without
//    and with fsync (the backend syncs every stored version).
// 2. ROUNDS times: reserve, PUT the bytes to a signed upload link, confirm; then GET the signed link
//    (the bytes travel with curl).
// 3. Ten uploads of 50 MiB at once; the backend's resident memory is sampled meanwhile.
import { createClient } from '@supabase/supabase-js';
import { execFile, execFileSync } from 'node:child_process';
import { promisify } from 'node:util';
import { randomBytes } from 'node:crypto';
import { readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import WebSocket from 'ws';

const rounds = Number(process.argv[2] ?? 5);
const SIZE = 50 * 1024 * 1024;
const keys = JSON.parse(readFileSync(process.env.KAVIX_KEYS_FILE, 'utf8'));
const url = process.env.KAVIX_BACKEND_URL;
const pid = process.env.KAVIX_BACKEND_PID;
const dir = process.env.KAVIX_BENCH_DIR;
const opts = { auth: { persistSession: false, autoRefreshToken: false }, realtime: { transport: WebSocket } };
const must = (r) => { if (r.error) throw new Error(JSON.stringify(r.error)); return r.data; };
const now = () => process.hrtime.bigint();
const ms = (t0) => Number(now() - t0) / 1e6;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const rate = (t) => (SIZE / 1024 / 1024 / (t / 1000)).toFixed(0);

const service = createClient(url, keys.service_key, opts);
// Room for every upload of the run.
must(await service.from('storage_settings').update({ org_quota_bytes: 100 * SIZE }).eq('id', true));
const email = `bench-${randomBytes(6).toString('hex')}@example.test`;
const password = `Bench-${randomBytes(8).toString('hex')}-aZ9`;
must(await service.auth.admin.createUser({ email, password, email_confirm: true }));
const client = createClient(url, keys.anon_key, opts);
must(await client.auth.signInWithPassword({ email, password }));
const token = (await client.auth.getSession()).data.session.access_token;
const org = must(await client.rpc('create_organization', {
  p_legal_name: 'Banco de Pruebas S.L.', p_trade_name: 'Banco', p_slug: `bench-${randomBytes(6).toString('hex')}`,
  p_tax_id: null, p_timezone: 'Europe/Madrid', p_contact_email: null, p_contact_phone: null, p_country: null,
}));
const files = client.storage.from('org-files');
const bytes = randomBytes(SIZE);
// The transfers go through curl, so that the client's own speed does not count.
const run = promisify(execFile);
const curl = async (...args) => (await run('curl', ['-sS', '--fail-with-body', ...args], { maxBuffer: 1 << 20 })).stdout;

// 1. The baseline on the same disk.
const src = join(dir, 'bench-src.bin');
writeFileSync(src, bytes);
const copy = (sync) => {
  const dst = join(dir, 'bench-dst.bin');
  const t0 = now();
  execFileSync('dd', [`if=${src}`, `of=${dst}`, 'bs=1M', ...(sync ? ['conv=fsync'] : [])], { stdio: 'ignore' });
  const t = ms(t0);
  rmSync(dst);
  return t;
};
const plain = [], synced = [];
for (let i = 0; i < rounds; i++) { plain.push(copy(false)); synced.push(copy(true)); }

// 2. Through the backend.
async function upload() {
  const r = must(await client.rpc('reserve_file_upload', {
    p_org: org, p_name: 'banco.bin', p_size: SIZE, p_mime: 'application/octet-stream', p_visibility: 'org',
    p_folder: null, p_unit: null, p_conversation: null,
  }));
  const link = must(await files.createSignedUploadUrl(r.path));
  await curl('-X', 'PUT', '-T', src, '-H', `Authorization: Bearer ${token}`, '-H', 'Content-Type: application/octet-stream',
    '-H', 'x-upsert: false', '-o', '/dev/null', link.signedUrl);
  must(await client.rpc('confirm_file_upload', { p_file: r.file_id }));
  return r.path;
}
const ups = [], downs = [];
for (let i = 0; i < rounds; i++) {
  let t0 = now();
  const path = await upload();
  ups.push(ms(t0));
  const { signedUrl } = must(await files.createSignedUrl(path, 300));
  t0 = now();
  const got = Number(await curl('-o', '/dev/null', '-w', '%{size_download}', signedUrl));
  downs.push(ms(t0));
  if (got !== SIZE) throw new Error('short download');
}

// 3. Ten at once, with the resident memory sampled every 10 ms.
const rssKiB = (field) => Number(readFileSync(`/proc/${pid}/status`, 'utf8').match(new RegExp(`${field}:\\s+(\\d+)`))[1]);
const idle = rssKiB('VmRSS');
let peak = idle;
const sampler = setInterval(() => { peak = Math.max(peak, rssKiB('VmRSS')); }, 10);
const t0 = now();
await Promise.all(Array.from({ length: 10 }, upload));
const together = ms(t0);
clearInterval(sampler);
peak = Math.max(peak, rssKiB('VmRSS'));

const f = (v) => v.toFixed(0);
console.log(`50 MiB copy on the same disk (dd): ${f(median(plain))} ms (${rate(median(plain))} MiB/s); ` +
  `with fsync ${f(median(synced))} ms (${rate(median(synced))} MiB/s)`);
console.log(`50 MiB upload through kavix-backend (reserve, signed PUT, confirm): ${f(median(ups))} ms ` +
  `(${rate(median(ups))} MiB/s), ${(median(ups) / median(synced)).toFixed(2)}x the synced copy`);
console.log(`50 MiB download through kavix-backend (signed GET): ${f(median(downs))} ms ` +
  `(${rate(median(downs))} MiB/s), ${(median(downs) / median(plain)).toFixed(2)}x the plain copy`);
console.log(`ten 50 MiB uploads at once: ${f(together)} ms; backend resident memory ${(idle / 1024).toFixed(0)} MiB before, ` +
  `peak ${(peak / 1024).toFixed(0)} MiB during (+${((peak - idle) / 1024).toFixed(0)} MiB)`);
rmSync(src);
process.exit(0);
