// Measures the storage service with the real client (run by bench/backend/storage.sh).
// 1. ROUNDS uploads (upsert) and downloads of one MEBIBYTES object in `org-files`: MiB/s each way.
// 2. LINKS small objects: the time to make a signed link, and to open it without credentials.
import { createClient } from '@supabase/supabase-js';
import { randomBytes } from 'node:crypto';
import { readFileSync } from 'node:fs';
import WebSocket from 'ws';

const [mebibytes, rounds, links] = process.argv.slice(2).map(Number);
const keys = JSON.parse(readFileSync(process.env.KAVIX_KEYS_FILE, 'utf8'));
const url = process.env.KAVIX_BACKEND_URL;
const opts = { auth: { persistSession: false, autoRefreshToken: false }, realtime: { transport: WebSocket } };
const must = (r) => { if (r.error) throw new Error(JSON.stringify(r.error)); return r.data; };
const pct = (sorted, p) => sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
const ms = (t0) => Number(process.hrtime.bigint() - t0) / 1e6;

// A member of a new company, signed in.
const service = createClient(url, keys.service_key, opts);
const email = `bench-${randomBytes(6).toString('hex')}@example.test`;
const password = `Bench-${randomBytes(8).toString('hex')}-aZ9`;
must(await service.auth.admin.createUser({ email, password, email_confirm: true }));
const client = createClient(url, keys.anon_key, opts);
must(await client.auth.signInWithPassword({ email, password }));
const org = must(await client.rpc('create_organization', {
  p_legal_name: 'Banco de Pruebas S.L.', p_trade_name: 'Banco', p_slug: `bench-${randomBytes(6).toString('hex')}`,
  p_tax_id: null, p_timezone: 'Europe/Madrid', p_contact_email: null, p_contact_phone: null, p_country: null,
}));
const files = client.storage.from('org-files');
// Objects of org-files live at paths reserved by a file record.
const reserve = async (size) => must(await client.rpc('reserve_file_upload', {
  p_org: org, p_name: 'banco.bin', p_size: size, p_mime: 'application/octet-stream', p_visibility: 'org',
  p_folder: null, p_unit: null, p_conversation: null,
})).path;

// Part 1: throughput.
const big = new Blob([randomBytes(mebibytes * 1024 * 1024)], { type: 'application/octet-stream' });
const path = await reserve(mebibytes * 1024 * 1024);
let up = 0, down = 0;
for (let i = 0; i < rounds; i++) {
  let t0 = process.hrtime.bigint();
  must(await files.upload(path, big, { upsert: true }));
  up += ms(t0);
  t0 = process.hrtime.bigint();
  const blob = must(await files.download(path));
  if (blob.size !== big.size) throw new Error('short download');
  down += ms(t0);
}
const rate = (total) => ((mebibytes * rounds) / (total / 1000)).toFixed(1);
console.log(`upload ${mebibytes} MiB x ${rounds}: ${rate(up)} MiB/s; download: ${rate(down)} MiB/s`);

// Part 2: signed links.
const sign = [], open = [];
for (let i = 0; i < links; i++) {
  const p = await reserve(2048);
  must(await files.upload(p, new Blob([randomBytes(2048)])));
  let t0 = process.hrtime.bigint();
  const { signedUrl } = must(await files.createSignedUrl(p, 300));
  sign.push(ms(t0));
  t0 = process.hrtime.bigint();
  const res = await fetch(signedUrl);
  await res.arrayBuffer();
  if (res.status !== 200) throw new Error(`signed GET ${res.status}`);
  open.push(ms(t0));
}
sign.sort((a, b) => a - b);
open.sort((a, b) => a - b);
const f = (v) => v.toFixed(2);
console.log(`signed link over ${links}: make p50 ${f(pct(sign, 50))} ms p99 ${f(pct(sign, 99))} ms; ` +
  `open p50 ${f(pct(open, 50))} ms p99 ${f(pct(open, 99))} ms`);
process.exit(0);
