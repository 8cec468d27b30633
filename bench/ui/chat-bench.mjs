// Measures the conversation view in Chromium (run by bench/ui/chat.sh).
// 1. A company with two groups: one of 50 messages (the baseline) and one of 10,000.
// 2. ROUNDS times each: from the chat page to the conversation until its newest message is drawn;
//    once right after the messages were written (the table's statistics still say it is empty, as
//    until autovacuum's next visit), and again after ANALYZE through the cluster's own socket.
// 3. PAGES pages of scroll-back in the large one: from the scroll to the top until the 50 older
//    messages are drawn; beside it the same older page read from the backend by Node.
import { createClient } from '@supabase/supabase-js';
import { randomBytes } from 'node:crypto';
import { execFileSync } from 'node:child_process';
import { accessSync, constants, readFileSync } from 'node:fs';
import { delimiter, join } from 'node:path';
import { chromium } from 'playwright-core';
import WebSocket from 'ws';
import { serveDist } from '../../scripts/serve-dist.mjs';

const rounds = Number(process.argv[2] ?? 5);
const pages = Number(process.argv[3] ?? 20);
const keys = JSON.parse(readFileSync(process.env.KAVIX_KEYS_FILE, 'utf8'));
const url = process.env.KAVIX_BACKEND_URL;
const opts = { auth: { persistSession: false, autoRefreshToken: false }, realtime: { transport: WebSocket } };
const must = (r) => {
  if (r.error) throw new Error(JSON.stringify(r.error));
  return r.data;
};
const sorted = (xs) => [...xs].sort((a, b) => a - b);
const pct = (xs, p) => sorted(xs)[Math.min(xs.length - 1, Math.floor(xs.length * p))];
const fmt = (xs) => `p50 ${pct(xs, 0.5).toFixed(0)} ms, max ${Math.max(...xs).toFixed(0)} ms (n=${xs.length})`;

const service = createClient(url, keys.service_key, opts);
const email = `bench-${randomBytes(6).toString('hex')}@example.test`;
const password = `Bench-${randomBytes(8).toString('hex')}-aZ9`;
const user = must(
  await service.auth.admin.createUser({
    email,
    password,
    email_confirm: true,
    user_metadata: { full_name: 'Banco Pruebas' },
  }),
).user;
const client = createClient(url, keys.anon_key, opts);
must(await client.auth.signInWithPassword({ email, password }));
const org = must(
  await client.rpc('create_organization', {
    p_legal_name: 'Banco de Pruebas S.L.',
    p_trade_name: 'Banco',
    p_slug: `bench-${randomBytes(6).toString('hex')}`,
    p_tax_id: null,
    p_timezone: 'Europe/Madrid',
    p_contact_email: null,
    p_contact_phone: null,
    p_country: null,
  }),
);
const group = async (name) =>
  must(await client.rpc('create_conversation', { p_org: org, p_kind: 'group', p_name: name, p_members: [] }));
const fill = async (conv, n) => {
  for (let from = 0; from < n; from += 1000) {
    const rows = Array.from({ length: Math.min(1000, n - from) }, (_, i) => ({
      org_id: org,
      conversation_id: conv,
      sender_id: user.id,
      body: `mensaje ${from + i + 1} de ${n}: texto de prueba del banco`,
    }));
    must(await service.from('messages').insert(rows));
  }
};
const small = await group('Pequeña');
const large = await group('Grande');
await fill(small, 50);
const t0 = Date.now();
await fill(large, 10_000);
console.log(`10,000 messages written in ${((Date.now() - t0) / 1000).toFixed(1)} s`);

// Debian's Chromium from PATH, or the one named by KAVIX_CHROMIUM.
const chromiumPath =
  process.env.KAVIX_CHROMIUM ??
  (process.env.PATH ?? '')
    .split(delimiter)
    .flatMap((d) => ['chromium', 'chromium-browser'].map((n) => join(d, n)))
    .find((p) => {
      try {
        accessSync(p, constants.X_OK);
        return true;
      } catch {
        return false;
      }
    });
if (!chromiumPath) throw new Error('Chromium not found: put it on PATH or set KAVIX_CHROMIUM');
const server = await serveDist('dist');
const base = `http://127.0.0.1:${server.address().port}/`;
const browser = await chromium.launch({
  executablePath: chromiumPath,
  headless: true,
  chromiumSandbox: process.getuid?.() !== 0,
  args: ['--disable-gpu', '--no-first-run', '--disable-background-networking'],
});
try {
  const page = await browser.newPage({ viewport: { width: 1440, height: 900 } });
  await page.goto(`${base}#/chat`);
  await page.getByLabel('Correo electrónico').fill(email);
  await page.getByLabel('Contraseña').fill(password);
  await page.getByRole('button', { name: 'Iniciar sesión' }).click();
  await page.getByText('Elige una conversación').waitFor({ timeout: 30_000 });

  // From the chat page to the conversation until its newest message is drawn.
  const open = async (id, newest) => {
    await page.evaluate(() => {
      location.hash = '#/chat';
    });
    await page.getByText('Elige una conversación').waitFor();
    return page.evaluate(
      async ({ id, newest }) => {
        const start = performance.now();
        location.hash = `#/chat/${id}`;
        await new Promise((ok) => {
          const tick = () =>
            [...document.querySelectorAll('[data-message]')].some((e) => e.textContent.includes(newest))
              ? ok()
              : requestAnimationFrame(tick);
          tick();
        });
        return performance.now() - start;
      },
      { id, newest },
    );
  };
  const opens = async (label) => {
    const openSmall = [],
      openLarge = [];
    for (let i = 0; i < rounds; i++) {
      openSmall.push(await open(small, 'mensaje 50 de 50:'));
      openLarge.push(await open(large, 'mensaje 10000 de 10000:'));
    }
    console.log(`${label}: open, 50 messages (baseline):  ${fmt(openSmall)}`);
    console.log(`${label}: open, 10,000 messages:         ${fmt(openLarge)}`);
  };
  await opens('statistics not yet updated');
  const dir = process.env.KAVIX_BENCH_DIR;
  const pgPort = readFileSync(join(dir, 'pgdata', 'postmaster.pid'), 'utf8').split('\n')[3];
  execFileSync('psql', [
    '-h',
    join(dir, 'run'),
    '-p',
    pgPort,
    '-U',
    'postgres',
    '-d',
    'postgres',
    '-qc',
    'analyze public.messages',
  ]);
  await opens('after ANALYZE');

  // The newest page of each, read from the backend by Node, without drawing.
  const newest = async (id) => {
    const s = performance.now();
    const rows = must(
      await client
        .from('messages')
        .select('*')
        .eq('conversation_id', id)
        .order('created_at', { ascending: false })
        .limit(50),
    );
    must(
      await client
        .from('message_reactions')
        .select('message_id,user_id,emoji')
        .in(
          'message_id',
          rows.map((r) => r.id),
        ),
    );
    return performance.now() - s;
  };
  const readSmall = [],
    readLarge = [];
  for (let i = 0; i < rounds; i++) {
    readSmall.push(await newest(small));
    readLarge.push(await newest(large));
  }
  console.log(`newest page read by Node, 50 messages:     ${fmt(readSmall)}`);
  console.log(`newest page read by Node, 10,000 messages: ${fmt(readLarge)}`);
  if (process.env.KAVIX_BENCH_TRACE) {
    page.on('requestfinished', (r) => {
      const t = r.timing();
      console.log(
        `  ${(t.responseEnd - t.requestStart).toFixed(0)} ms ${r.method()} ${r.url().replace(url, '').slice(0, 140)}`,
      );
    });
    console.log('trace of one open:');
    await open(large, 'mensaje 10000 de 10000:');
    page.removeAllListeners('requestfinished');
  }

  // Scroll-back in the large conversation, page by page.
  const scrollBack = [];
  for (let i = 0; i < pages; i++) {
    scrollBack.push(
      await page.evaluate(async () => {
        const pane = document.querySelector('[aria-label="Mensajes"]');
        const before = document.querySelectorAll('[data-message]').length;
        const start = performance.now();
        pane.scrollTop = 0;
        pane.dispatchEvent(new Event('scroll'));
        await new Promise((ok) => {
          const tick = () =>
            document.querySelectorAll('[data-message]').length >= before + 50 ? ok() : requestAnimationFrame(tick);
          tick();
        });
        return performance.now() - start;
      }),
    );
  }
  // The same pages read from the backend by Node, without drawing.
  const oldest = must(
    await client
      .from('messages')
      .select('created_at')
      .eq('conversation_id', large)
      .order('created_at', { ascending: false })
      .range(49, 49)
      .single(),
  ).created_at;
  const direct = [];
  let before = oldest;
  for (let i = 0; i < pages; i++) {
    const s = performance.now();
    const rows = must(
      await client
        .from('messages')
        .select('*')
        .eq('conversation_id', large)
        .lt('created_at', before)
        .order('created_at', { ascending: false })
        .limit(50),
    );
    must(
      await client
        .from('message_reactions')
        .select('message_id,user_id,emoji')
        .in(
          'message_id',
          rows.map((r) => r.id),
        ),
    );
    direct.push(performance.now() - s);
    before = rows.at(-1).created_at;
  }
  console.log(
    `scroll-back page in Chromium:  ${fmt(scrollBack)}; first ${scrollBack[0].toFixed(0)} ms, last (${50 * (pages + 1)} loaded) ${scrollBack.at(-1).toFixed(0)} ms`,
  );
  console.log(`same page read by Node (baseline: messages + reactions): ${fmt(direct)}`);
} finally {
  await browser.close();
  server.close();
}
