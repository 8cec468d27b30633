// Change feeds through the real client: each event, filters (deletes matched on the old row) and the
// subscriber's row rules deciding what reaches them.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { RealtimePostgresChangesPayload, SupabaseClient } from '@supabase/supabase-js';
import { createClient } from '@supabase/supabase-js';
import { randomBytes, randomUUID } from 'node:crypto';
import { spawn } from 'node:child_process';
import WebSocket from 'ws';
import { backendKeys, clusterSocketDir, clusterSql as psql, newClient } from './support';
import {
  RawSocket,
  closeAll,
  mintToken,
  refused,
  roundTrip,
  subscribed,
  uniqueTopic,
  waitFor,
} from './realtime-support';

type Row = Record<string, unknown>;
type Change = RealtimePostgresChangesPayload<Row>;

const service = newClient('service');
const clients: SupabaseClient[] = [];
afterAll(async () => closeAll(...clients));

async function user(): Promise<{ id: string; client: SupabaseClient }> {
  const email = `rt-${randomBytes(6).toString('hex')}@example.com`;
  const password = `Clave-${randomBytes(8).toString('hex')}`;
  const created = await service.auth.admin.createUser({ email, password, email_confirm: true });
  if (created.error) throw created.error;
  const client = newClient('anon');
  const signed = await client.auth.signInWithPassword({ email, password });
  if (signed.error) throw signed.error;
  await client.realtime.setAuth();
  clients.push(client);
  return { id: created.data.user!.id, client };
}

async function company(): Promise<{ org: string; role: string }> {
  const slug = `rt-${randomBytes(6).toString('hex')}`;
  const org = await service
    .from('organizations')
    .insert({ slug, trade_name: 'Compañía RT', legal_name: 'Compañía RT SpA' })
    .select('id')
    .single();
  if (org.error) throw org.error;
  const role = await service
    .from('roles')
    .insert({ org_id: org.data.id, key: 'worker', name: 'Trabajador', rank: 10 })
    .select('id')
    .single();
  if (role.error) throw role.error;
  return { org: org.data.id as string, role: role.data.id as string };
}

async function join(userId: string, c: { org: string; role: string }): Promise<string> {
  const m = await service
    .from('memberships')
    .insert({ user_id: userId, org_id: c.org, role_id: c.role })
    .select('id')
    .single();
  if (m.error) throw m.error;
  return m.data.id as string;
}

async function must<T extends { error: unknown }>(p: PromiseLike<T>): Promise<T> {
  const r = await p;
  if (r.error) throw r.error;
  return r;
}

let a: { id: string; client: SupabaseClient };
let b: { id: string; client: SupabaseClient };
beforeAll(async () => {
  [a, b] = await Promise.all([user(), user()]);
});

describe('postgres_changes', () => {
  it('delivers insert, update and delete of the rows its filter names, deletes matched on the old row', async () => {
    const all: Change[] = [],
      inserts: Change[] = [],
      deletes: Change[] = [];
    const channel = a.client
      .channel(`me:${a.id}`)
      .on(
        'postgres_changes',
        { event: '*', schema: 'public', table: 'memberships', filter: `user_id=eq.${a.id}` },
        (p) => all.push(p),
      )
      .on(
        'postgres_changes',
        { event: 'INSERT', schema: 'public', table: 'memberships', filter: `user_id=eq.${a.id}` },
        (p) => inserts.push(p),
      )
      .on(
        'postgres_changes',
        { event: 'DELETE', schema: 'public', table: 'memberships', filter: `user_id=eq.${a.id}` },
        (p) => deletes.push(p),
      );
    await subscribed(channel);

    const c = await company();
    const mine = await join(a.id, c);
    const theirs = await join(b.id, c);
    await must(service.from('memberships').update({ show_phone: true }).eq('id', mine));
    await must(service.from('memberships').update({ show_phone: true }).eq('id', theirs));
    await must(service.from('memberships').delete().eq('id', theirs));
    await must(service.from('memberships').delete().eq('id', mine));
    // The feed delivers in commit order: once a later change of A's has arrived, nothing of the
    // ones above is still on its way.
    const last = await join(a.id, await company());
    await waitFor(() => all.some((p) => (p.new as Row).id === last) && inserts.some((p) => (p.new as Row).id === last));

    expect(all.map((p) => p.eventType)).toEqual(['INSERT', 'UPDATE', 'DELETE', 'INSERT']);
    const [ins, upd, del] = all as [Change, Change, Change];
    expect(ins).toMatchObject({
      schema: 'public',
      table: 'memberships',
      new: { id: mine, user_id: a.id, show_phone: false },
    });
    expect(upd).toMatchObject({ new: { id: mine, show_phone: true }, old: { id: mine, show_phone: false } });
    expect(del).toMatchObject({ old: { id: mine, user_id: a.id, org_id: c.org } });
    expect(typeof ins.commit_timestamp).toBe('string');
    expect(inserts.map((p) => (p.new as Row).id)).toEqual([mine, last]);
    expect(deletes.map((p) => (p.old as Row).id)).toEqual([mine]);
  });

  it('never delivers a row its subscriber may not read', async () => {
    const seen: Change[] = [];
    const anonSeen: Change[] = [];
    await subscribed(
      a.client
        .channel(uniqueTopic('people'))
        .on('postgres_changes', { event: 'UPDATE', schema: 'public', table: 'profiles' }, (p) => seen.push(p)),
    );
    const anon = newClient('anon');
    clients.push(anon);
    await subscribed(
      anon
        .channel(uniqueTopic('people'))
        .on('postgres_changes', { event: '*', schema: 'public', table: 'profiles' }, (p) => anonSeen.push(p)),
    );

    // B shares no company with A yet: B's change stays hidden, A's own arrives.
    await must(b.client.from('profiles').update({ status_text: 'oculto' }).eq('id', b.id));
    await must(a.client.from('profiles').update({ status_text: 'propio' }).eq('id', a.id));
    await waitFor(() => seen.some((p) => (p.new as Row).id === a.id));

    // Once they share one, B's next change reaches A.
    const c = await company();
    await join(a.id, c);
    await join(b.id, c);
    await must(b.client.from('profiles').update({ status_text: 'visible' }).eq('id', b.id));
    // A's last change, delivered after everything above; and a round trip on the anonymous socket
    // after it, which comes back behind anything the feed had sent that socket.
    await must(a.client.from('profiles').update({ status_text: 'fin' }).eq('id', a.id));
    await waitFor(() => seen.some((p) => (p.new as Row).status_text === 'fin'));
    await roundTrip(anon);
    expect(seen.map((p) => (p.new as Row).status_text)).toEqual(['propio', 'visible', 'fin']);
    expect(anonSeen).toEqual([]);
  });

  it('judges a delete by the row as it was, under the subscriber', async () => {
    const seen: Change[] = [];
    await subscribed(
      a.client
        .channel(uniqueTopic('structure'))
        .on('postgres_changes', { event: 'DELETE', schema: 'public', table: 'memberships' }, (p) => seen.push(p)),
    );
    const ours = await company();
    const foreign = await company();
    await join(a.id, ours);
    const inOurs = await join(b.id, ours);
    const inForeign = await join(b.id, foreign);
    await must(service.from('memberships').delete().eq('id', inForeign));
    await must(service.from('memberships').delete().eq('id', inOurs));
    const last = await join(b.id, ours);
    await must(service.from('memberships').delete().eq('id', last));
    await waitFor(() => seen.some((p) => (p.old as Row).id === last));
    expect(seen.map((p) => (p.old as Row).id)).toEqual([inOurs, last]);
  });

  it('carries exactly the columns its subscriber may select', async () => {
    const seen: Change[] = [];
    const c = await company();
    const owner = await must(
      service
        .from('roles')
        .insert({ org_id: c.org, key: 'owner', name: 'Propietario', rank: 100 })
        .select('id')
        .single(),
    );
    await must(service.from('memberships').insert({ user_id: a.id, org_id: c.org, role_id: owner.data!.id }));
    await subscribed(
      a.client
        .channel(uniqueTopic('invites'))
        .on(
          'postgres_changes',
          { event: 'INSERT', schema: 'public', table: 'invitations', filter: `org_id=eq.${c.org}` },
          (p) => seen.push(p),
        ),
    );
    const email = `rt-${randomBytes(4).toString('hex')}@example.com`;
    const row = await must(
      service
        .from('invitations')
        .insert({ org_id: c.org, email, role_id: c.role, token_hash: randomBytes(16).toString('hex') })
        .select('*')
        .single(),
    );
    // What the member could read of the row through REST, column by column.
    const readable: string[] = [];
    for (const column of Object.keys(row.data!)) {
      const r = await a.client.from('invitations').select(column).limit(0);
      if (!r.error) readable.push(column);
    }
    await waitFor(() => seen.length === 1);
    expect(seen[0]!.new).toMatchObject({ org_id: c.org, email });
    expect(Object.keys(seen[0]!.new).sort()).toEqual(readable.sort());
  });

  it('refuses a subscription to a table or column that does not exist or may not be read', async () => {
    const cases = [
      { table: 'no_such_table', filter: undefined, reason: /no existe/ },
      { table: 'memberships', filter: 'nope=eq.1', reason: /columna nope no existe/ },
      { table: 'memberships', filter: 'user_id=zz.1', reason: /Filtro/ },
      // A column the caller's role may not select (the digest of an invitation's link) cannot be
      // filtered on either.
      { table: 'invitations', filter: 'token_hash=eq.x', reason: /permiso para filtrar por la columna token_hash/ },
    ];
    const hidden = await a.client.from('invitations').select('token_hash').limit(0);
    expect(hidden.error).toMatchObject({ code: '42501', message: expect.stringMatching(/permission denied/) });
    for (const c of cases) {
      const channel = a.client
        .channel(uniqueTopic('bad'))
        .on('postgres_changes', { event: '*', schema: 'public', table: c.table, filter: c.filter }, () => {});
      await expect(subscribed(channel)).rejects.toThrow(c.reason);
      await a.client.removeChannel(channel);
    }
  });
});

describe('one change with many subscribers', () => {
  // A client whose realtime carries a token minted for the given user.
  async function minted(sub: string): Promise<SupabaseClient> {
    const { url, anon_key } = backendKeys();
    const token = mintToken({ sub });
    const c = createClient(url, anon_key, {
      accessToken: async () => token,
      realtime: { transport: WebSocket as never },
    });
    await c.realtime.setAuth();
    clients.push(c);
    return c;
  }

  // Read rules of every shape the visibility check handles: evaluated for all subscribers in one
  // statement, or one statement each where the rule holds a subquery (an init plan computed once
  // would otherwise answer for everyone as it did for the first).
  const rules = [
    { shape: 'a plain rule', permissive: 'auth.uid() = any (readers)', restrictive: null },
    { shape: 'a rule with an init plan', permissive: '(select auth.uid()) = any (readers)', restrictive: null },
    {
      shape: 'a rule with a correlated subquery',
      permissive: 'exists (select 1 from unnest(readers) r(id) where r.id = auth.uid())',
      restrictive: null,
    },
    { shape: 'a restrictive rule', permissive: 'true', restrictive: 'auth.uid() = any (readers)' },
    {
      // Planned as a hash join over the function's rows, which a second subscriber would not make again.
      shape: 'a rule with a subquery pulled up into a join',
      permissive: 'readers[1] in (select public.TABLE_me())',
      restrictive: null,
      firstOnly: true,
    },
  ];
  it.each(rules)('judges each subscriber by its own claims under $shape', async (rule) => {
    const table = `rt_probe_${randomBytes(4).toString('hex')}`;
    const reads = (readers: string[], user: string) => (rule.firstOnly ? readers[0] === user : readers.includes(user));
    psql(`
      create table public.${table} (id bigint generated always as identity primary key, readers uuid[] not null, tag text);
      alter table public.${table} enable row level security;
      grant select on public.${table} to authenticated;
      create function public.${table}_me() returns setof uuid language plpgsql stable
        as 'begin return next auth.uid(); end';
      create policy readers on public.${table} for select to authenticated
        using (${rule.permissive.replace('TABLE', table)});
      ${rule.restrictive ? `create policy only_readers on public.${table} as restrictive for select to authenticated using (${rule.restrictive});` : ''}`);
    try {
      const users = Array.from({ length: 6 }, () => randomUUID());
      const seen = new Map<SupabaseClient, string[]>();
      const subscribers = await Promise.all(users.map((u) => minted(u)));
      const anon = newClient('anon');
      clients.push(anon);
      for (const c of [...subscribers, anon]) {
        seen.set(c, []);
        await subscribed(
          c
            .channel(uniqueTopic('probe'))
            .on('postgres_changes', { event: 'INSERT', schema: 'public', table }, (p) =>
              seen.get(c)!.push((p.new as Row).tag as string),
            ),
        );
      }
      const rows = [
        { tag: 'first', readers: [users[0], users[2], users[5]] },
        { tag: 'second', readers: [users[1]] },
        { tag: 'nobody', readers: [] },
        { tag: 'last', readers: users },
      ];
      for (const r of rows)
        psql(`insert into public.${table} (readers, tag) values ('{${r.readers.join(',')}}', '${r.tag}')`);
      await waitFor(() => subscribers.every((c, i) => !reads(users, users[i]!) || seen.get(c)!.includes('last')));
      await Promise.all([...subscribers, anon].map((c) => roundTrip(c)));
      for (const [i, c] of subscribers.entries())
        expect(seen.get(c), `subscriber ${i}`).toEqual(
          rows.filter((r) => reads(r.readers as string[], users[i]!)).map((r) => r.tag),
        );
      // The anonymous role may not select from the table at all.
      expect(seen.get(anon)).toEqual([]);
    } finally {
      psql(`drop table public.${table}; drop function public.${table}_me()`);
    }
  });

  it('judges hundreds of subscribers of one change each by its own claims', async () => {
    const table = `rt_probe_${randomBytes(4).toString('hex')}`;
    psql(`
      create table public.${table} (id bigint generated always as identity primary key, readers uuid[] not null, tag text);
      alter table public.${table} enable row level security;
      grant select on public.${table} to authenticated;
      create policy readers on public.${table} for select to authenticated using (auth.uid() = any (readers));`);
    const sockets: RawSocket[] = [];
    try {
      const users = Array.from({ length: 300 }, () => randomUUID());
      for (let i = 0; i < users.length; i += 50)
        sockets.push(...(await Promise.all(users.slice(i, i + 50).map(() => RawSocket.open()))));
      const isPhxReply = (ref: string) => (f: unknown) => Array.isArray(f) && f[1] === ref && f[3] === 'phx_reply';
      await Promise.all(
        sockets.map(async (s, i) => {
          s.send([
            '1',
            'join',
            `realtime:${uniqueTopic('probe')}`,
            'phx_join',
            {
              config: { postgres_changes: [{ event: 'INSERT', schema: 'public', table }] },
              access_token: mintToken({ sub: users[i] }),
            },
          ]);
          expect(((await s.next(isPhxReply('join'))) as unknown[])[4]).toMatchObject({ status: 'ok' });
        }),
      );
      // Readers spread over the whole list of subscribers, the first and the last among them.
      const readers = users.filter((_, i) => i % 7 === 0 || i === users.length - 1);
      psql(`insert into public.${table} (readers, tag) values ('{${readers.join(',')}}', 'many')`);
      const tags = (s: RawSocket) =>
        s
          .texts()
          .filter((f): f is unknown[] => Array.isArray(f) && f[3] === 'postgres_changes')
          .map((f) => (f[4] as { data: { record: Row } }).data.record.tag);
      await waitFor(() => sockets.every((s, i) => !readers.includes(users[i]!) || tags(s).length > 0), 10_000);
      // A heartbeat's reply leaves behind everything the server had queued for that socket.
      await Promise.all(
        sockets.map(async (s) => {
          s.send([null, 'flush', 'phoenix', 'heartbeat', {}]);
          await s.next(isPhxReply('flush'));
        }),
      );
      const wrong = users.filter((u, i) => tags(sockets[i]!).join() !== (readers.includes(u) ? 'many' : ''));
      expect(wrong).toEqual([]);
    } finally {
      for (const s of sockets) s.close();
      psql(`drop table public.${table}`);
    }
  });

  it('stops delivering to a member on the first change after the membership is removed', async () => {
    const c = await company();
    await join(a.id, c);
    const theirs = await join(b.id, c);
    const got = new Map<SupabaseClient, string[]>([
      [a.client, []],
      [b.client, []],
    ]);
    for (const [client, keys] of got)
      await subscribed(
        client
          .channel(uniqueTopic('roles'))
          .on(
            'postgres_changes',
            { event: 'INSERT', schema: 'public', table: 'roles', filter: `org_id=eq.${c.org}` },
            (p) => keys.push((p.new as Row).key as string),
          ),
      );
    const role = (key: string) => must(service.from('roles').insert({ org_id: c.org, key, name: 'Rol RT', rank: 5 }));
    await role('before');
    await waitFor(() => got.get(b.client)!.includes('before') && got.get(a.client)!.includes('before'));
    await must(service.from('memberships').delete().eq('id', theirs));
    await role('after');
    await waitFor(() => got.get(a.client)!.includes('after'));
    await roundTrip(b.client);
    expect(got.get(a.client)).toEqual(['before', 'after']);
    expect(got.get(b.client)).toEqual(['before']);
  });
});

describe('the change feed', () => {
  it('delivers what was written while its database connection was cut', async () => {
    const all: Change[] = [];
    await subscribed(
      a.client
        .channel(uniqueTopic('me'))
        .on(
          'postgres_changes',
          { event: '*', schema: 'public', table: 'memberships', filter: `user_id=eq.${a.id}` },
          (p) => all.push(p),
        ),
    );
    const c = await company();
    const cut = psql(
      "select count(pg_terminate_backend(pid)) from pg_stat_activity where application_name = 'kavix-realtime-feed'",
    );
    expect(cut).toBe('1');
    const during = await join(a.id, c);
    await waitFor(() => all.some((p) => (p.new as Row).id === during), 10_000);
    // And it listens again afterwards.
    await must(service.from('memberships').update({ show_phone: true }).eq('id', during));
    await waitFor(() => all.some((p) => p.eventType === 'UPDATE'));
  });

  it('delivers after a cut a change that took a lower id but committed after a delivered one', async () => {
    const updates: Change[] = [];
    await subscribed(
      a.client
        .channel(uniqueTopic('me'))
        .on(
          'postgres_changes',
          { event: 'UPDATE', schema: 'public', table: 'memberships', filter: `user_id=eq.${a.id}` },
          (p) => updates.push(p),
        ),
    );
    const c = await company();
    const early = await join(a.id, c);
    const late = await join(a.id, await company());
    // A transaction takes its change's id and stays open: it is held once its session waits idle in
    // the transaction with the row's lock taken.
    const name = `kavix-test-held-${randomBytes(4).toString('hex')}`;
    const held = spawn(
      'psql',
      ['-h', clusterSocketDir(), '-U', 'postgres', '-d', 'postgres', '-v', 'ON_ERROR_STOP=1', '-q'],
      {
        stdio: ['pipe', 'ignore', 'inherit'],
        env: { ...process.env, PGAPPNAME: name },
      },
    );
    held.stdin.write(`begin;\nupdate public.memberships set show_phone = true where id = '${early}';\n`);
    await waitFor(
      () =>
        psql(
          `select count(*) from pg_stat_activity s join pg_locks l on l.pid = s.pid
            where s.application_name = '${name}' and s.state = 'idle in transaction'
              and l.locktype = 'transactionid' and l.mode = 'ExclusiveLock' and l.granted`,
        ) === '1',
      10_000,
    );
    // A later one commits and is delivered first.
    await must(service.from('memberships').update({ show_phone: true }).eq('id', late));
    await waitFor(() => updates.some((p) => (p.new as Row).id === late));
    // The first commits while the feed is cut.
    expect(
      psql(
        "select count(pg_terminate_backend(pid)) from pg_stat_activity where application_name = 'kavix-realtime-feed'",
      ),
    ).toBe('1');
    const done = new Promise((resolve) => held.on('exit', resolve));
    held.stdin.end('commit;\n');
    expect(await done).toBe(0);
    await waitFor(() => updates.some((p) => (p.new as Row).id === early), 10_000);
    // A later change, delivered behind any second copy of the one delivered before the cut.
    await must(service.from('memberships').update({ show_phone: false }).eq('id', late));
    await waitFor(() => updates.some((p) => (p.new as Row).id === late && (p.new as Row).show_phone === false));
    expect(updates.map((p) => [(p.new as Row).id, (p.new as Row).show_phone])).toEqual([
      [late, true],
      [early, true],
      [late, false],
    ]);
  });
});

describe('company channels', () => {
  it('admit the active members of the company only', async () => {
    const c = await company();
    await join(a.id, c);
    const member = a.client.channel(`org:${c.org}`, { config: { private: true, presence: { key: a.id } } });
    await subscribed(member);
    expect(await member.track({ idle: false, call: false, beat: 1 })).toBe('ok');
    expect(await refused(b.client.channel(`org:${c.org}`, { config: { private: true } }))).toMatch(/No autorizado/);
    expect(await refused(b.client.channel('org:not-a-uuid', { config: { private: true } }))).toMatch(/No autorizado/);
    await a.client.removeChannel(member);
  });
});

describe('the change store', () => {
  it('is closed to every client role, the service key included', async () => {
    const anon = newClient('anon');
    clients.push(anon);
    // Through the REST front door the schema is not even served...
    for (const c of [anon, a.client, service]) {
      const calls = [
        c.schema('realtime').from('changes').select('*').limit(1),
        c.schema('realtime').rpc('visible_subscribers', {
          p_table: 'public.profiles',
          p_row: {},
          p_subscribers: [{ role: 'service_role' }],
        }),
        c.schema('realtime').rpc('publish', { p_table: 'public.profiles' }),
      ];
      for (const r of await Promise.all(calls)) {
        expect(r.status).toBe(406);
        expect(r.error).toMatchObject({ code: 'PGRST106', message: 'The schema must be one of the following: public' });
      }
    }
    // ...and were it served, none of the client roles holds a right on the store or its procedures.
    const rights = psql(`
      select string_agg(r || ' ' || what, ', ') from unnest(array['anon', 'authenticated', 'service_role']) r,
        lateral (values
          ('changes', has_table_privilege(r, 'realtime.changes', 'select, insert, update, delete, truncate')),
          ('visible_subscribers',
           has_function_privilege(r, 'realtime.visible_subscribers(regclass, jsonb, jsonb)', 'execute')),
          ('publish', has_function_privilege(r, 'realtime.publish(regclass)', 'execute')),
          ('publish_all', has_function_privilege(r, 'realtime.publish_all()', 'execute')),
          ('readable_columns', has_function_privilege(r, 'realtime.readable_columns(regclass, text)', 'execute'))
        ) as t(what, granted)
       where granted`);
    expect(rights).toBe('');
  });
});
