// Measures message delivery in one channel (run by bench/backend/chat.sh).
// MEMBERS accounts join one company and one public channel; each subscribes with the real client to
// INSERTs of `messages` on the private topic `conv:<channel>`. ROUNDS times one member (in turn)
// inserts a message through REST; a sample is the time from the INSERT's start until the last of
// the other members has it. The baseline is a broadcast with the same text from the same member
// on the same channel, which no database step precedes.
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
process.exit(0);
