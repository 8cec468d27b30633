// Measures message delivery in one channel (run by bench/backend/chat.sh).
// MEMBERS accounts join one company and one public channel; each subscribes with the real client to
// INSERTs of `messages` on the private topic `conv:<channel>`. ROUNDS times one member (in turn)
// inserts a message through REST; a sample is the time from the INSERT's start until the last of
// the other members has it. The baseline is a broadcast with the same text from the same member
// on the same channel, which no database step precedes.
// Then the history reads of the conversation view as a member sends them: the newest page (50) and
// each older page of a conversation of 10,000 messages, beside the same reads of one of 50.
import { createClient } from '@supabase/supabase-js';
import { randomBytes, randomUUID } from 'node:crypto';
import { readFileSync } from 'node:fs';
import WebSocket from 'ws';

const [members, rounds] = process.argv.slice(2).map(Number);
const keys = JSON.parse(readFileSync(process.env.KAVIX_KEYS_FILE, 'utf8'));
const url = process.env.KAVIX_BACKEND_URL;
const opts = { auth: { persistSession: false, autoRefreshToken: false }, realtime: { transport: WebSocket } };
const service = createClient(url, keys.service_key, opts);
const must = (r) => { if (r.error) throw new Error(JSON.stringify(r.error)); return r.data; };
const pct = (sorted, p) => sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
const tag = randomBytes(4).toString('hex');

// The members, each signed in with its own client.
const people = [];
for (let i = 0; i < members; i += 10) {
  people.push(...await Promise.all(Array.from({ length: Math.min(10, members - i) }, async (_, k) => {
    const email = `c${i + k}-${tag}@example.test`;
    const password = `Bench-${tag}-${i + k}-aZ9`;
    const id = must(await service.auth.admin.createUser({ email, password, email_confirm: true })).user.id;
    const client = createClient(url, keys.anon_key, opts);
    must(await client.auth.signInWithPassword({ email, password }));
    return { id, client, waiters: [] };
  })));
}
const [owner] = people;
const org = must(await owner.client.rpc('create_organization', {
  p_legal_name: `Chat ${tag} SpA`, p_trade_name: `Chat ${tag}`, p_slug: `chat-${tag}`, p_tax_id: null,
  p_timezone: 'America/Santiago', p_contact_email: null, p_contact_phone: null, p_country: null,
}));
const worker = must(await service.from('roles').select('id').eq('org_id', org).eq('key', 'worker').single()).id;
must(await service.from('memberships').insert(people.slice(1).map((p) => ({ user_id: p.id, org_id: org, role_id: worker, status: 'active' }))));
const conv = must(await owner.client.rpc('create_conversation', {
  p_org: org, p_kind: 'public', p_name: `canal-${tag}`, p_members: people.slice(1).map((p) => p.id), p_unit: null, p_topic: null,
}));

const arrived = (p, marker) => new Promise((resolve) => p.waiters.push({ marker, resolve }));
const deliver = (p, text) => {
  const now = performance.now();
  for (const w of p.waiters.splice(0)) {
    if (text.includes(w.marker)) w.resolve(now); else p.waiters.push(w);
  }
};
for (const p of people) {
  await p.client.realtime.setAuth();
  p.channel = p.client.channel(`conv:${conv}`, { config: { private: true, broadcast: { self: false } } })
    .on('postgres_changes', { event: 'INSERT', schema: 'public', table: 'messages', filter: `conversation_id=eq.${conv}` },
      (e) => deliver(p, e.new.body))
    .on('broadcast', { event: 'probe' }, (e) => deliver(p, e.payload.body));
  await new Promise((resolve, reject) => p.channel.subscribe((s, err) => (s === 'SUBSCRIBED' ? resolve() : s !== 'CLOSED' && reject(err ?? new Error(s)))));
}
console.error(`${people.length} members subscribed; measuring`);

async function measure(send) {
  const samples = [];
  for (let r = 0; r < rounds; r++) {
    const sender = people[r % people.length];
    const body = `mensaje ${r} ${randomUUID()}`;
    const arrivals = people.filter((p) => p !== sender).map((p) => arrived(p, body));
    const start = performance.now();
    await Promise.all([send(sender, body), ...arrivals]);
    samples.push(Math.max(...await Promise.all(arrivals)) - start);
  }
  return samples.sort((x, y) => x - y);
}
const inserts = await measure(async (p, body) => must(await p.client.from('messages')
  .insert({ id: randomUUID(), org_id: org, conversation_id: conv, sender_id: p.id, body, parent_id: null, attachments: [], mentions: [] })
  .select().single()));
const broadcasts = await measure((p, body) => p.channel.send({ type: 'broadcast', event: 'probe', payload: { body } }));
const fmt = (s) => `p50 ${pct(s, 50).toFixed(1)} ms, p99 ${pct(s, 99).toFixed(1)} ms`;
console.log(`a message reaching all other ${members - 1} members' sockets (${rounds} rounds): INSERT ${fmt(inserts)}; broadcast of the same text ${fmt(broadcasts)}`);
for (const p of people) { await p.client.removeAllChannels(); p.client.realtime.disconnect(); }

async function history(count) {
  const id = must(await owner.client.rpc('create_conversation', {
    p_org: org, p_kind: 'group', p_name: `historia ${count}`, p_members: [people[1].id],
  }));
  for (let i = 0; i < count; i += 1000) {
    must(await service.from('messages').insert(Array.from({ length: Math.min(1000, count - i) }, (_, k) => ({
      org_id: org, conversation_id: id, sender_id: people[(i + k) % 2].id, body: `mensaje ${i + k} de la historia`,
    }))));
  }
  return id;
}
const reader = people[1].client;
async function pages(id) {
  const newest = [];
  const older = [];
  for (let r = 0; r < 30; r++) {
    let t = performance.now();
    const first = must(await reader.from('messages').select('*').eq('conversation_id', id).order('created_at', { ascending: false }).limit(50));
    newest.push(performance.now() - t);
    let oldest = first.at(-1)?.created_at;
    for (let page = 0; page < 5 && oldest; page++) {
      t = performance.now();
      const rows = must(await reader.from('messages').select('*').eq('conversation_id', id).lt('created_at', oldest)
        .order('created_at', { ascending: false }).limit(50));
      older.push(performance.now() - t);
      oldest = rows.at(-1)?.created_at;
    }
  }
  return { newest: newest.sort((x, y) => x - y), older: older.sort((x, y) => x - y) };
}
// Right after a bulk insert the table has no statistics yet and the first reads plan badly, until
// the database's automatic analysis has run: that time is reported on its own.
async function settle(id) {
  const start = performance.now();
  let slow = 0;
  for (;;) {
    const t = performance.now();
    must(await reader.from('messages').select('id').eq('conversation_id', id).order('created_at', { ascending: false }).limit(50));
    if (performance.now() - t < 500 || performance.now() - start > 120_000) break;
    slow += 1;
  }
  return { slow, ms: performance.now() - start };
}
const bigId = await history(10_000);
const settled = await settle(bigId);
console.log(`after inserting 10,000 messages at once: ${settled.slow} slow reads in the first ${(settled.ms / 1000).toFixed(1)} s, until the table's statistics were made`);
const big = await pages(bigId);
const small = await pages(await history(50));
console.log(`newest page of 50: 10,000 messages ${fmt(big.newest)}; 50 messages ${fmt(small.newest)}`);
console.log(`each older page of 50: 10,000 messages ${fmt(big.older)}${small.older.length ? `; 50 messages ${fmt(small.older)}` : ' (50 messages: none older)'}`);
process.exit(0);
