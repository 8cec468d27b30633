// Points of the REST protocol through the real client on tables of this file's own: array and JSON
// literals inside logic trees, filters on an embedding itself, the request as SQL sees it, partial
// pages and ranges past the end, and schema reloads asked for with NOTIFY.
import { randomBytes } from 'node:crypto';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { clusterSql as psql, signedInUser, type TestUser } from './support';

const tag = randomBytes(4).toString('hex');
const items = `proto_items_${tag}`;
const notes = `proto_notes_${tag}`;
const gate = `proto_gate_${tag}`;
const seen = `proto_request_${tag}`;

// A table every signed-in caller may read.
const readable = (table: string) =>
  `alter table public.${table} enable row level security;
   create policy ${table}_read on public.${table} for select to authenticated using (true);
   grant select on public.${table} to authenticated;`;

let user: TestUser;

// Polls an asynchronous condition until it holds.
async function until(probe: () => Promise<boolean>, timeoutMs = 5_000): Promise<void> {
  const end = Date.now() + timeoutMs;
  while (!(await probe())) {
    if (Date.now() > end) throw new Error('condition not reached');
    await new Promise((r) => setTimeout(r, 20));
  }
}

beforeAll(async () => {
  psql(`
    create table public.${items} (id int primary key, name text not null, tags text[] not null default '{}',
                                  data jsonb not null default '{}');
    ${readable(items)}
    create table public.${notes} (id int primary key, item_id int not null references public.${items}(id), body text);
    ${readable(notes)}
    insert into public.${items} values
      (1, 'uno', '{admin,dev}', '{"k": "a,b", "n": [1, 2]}'),
      (2, 'dos', '{dev}', '{"k": "c"}'),
      (3, 'tres', '{admin}', '{}'),
      (4, 'cuatro', '{}', '{}');
    insert into public.${notes} values (10, 1, 'nota'), (11, 1, 'otra'), (12, 3, 'sola');
    create table public.${gate} (id int primary key);
    alter table public.${gate} enable row level security;
    create policy ${gate}_by_header on public.${gate} for select to authenticated
      using (current_setting('request.headers', true)::json->>'x-kavix-gate' = 'abrir'
             and current_setting('request.method', true) = 'GET');
    grant select on public.${gate} to authenticated;
    insert into public.${gate} values (1);
    create function public.${seen}() returns json language sql stable as $$
      select json_build_object('method', current_setting('request.method', true),
                               'path', current_setting('request.path', true),
                               'headers', current_setting('request.headers', true)::json) $$;
    grant execute on function public.${seen}() to authenticated;
    notify pgrst, 'reload schema';`);
  user = await signedInUser('proto');
  // The reload is asynchronous: wait until the new names are known.
  await until(async () => (await user.client.from(items).select('id').limit(1)).error === null);
});

afterAll(() => {
  psql(`drop function if exists public.${seen}(); drop table if exists public.${gate}, public.${notes}, public.${items};
        notify pgrst, 'reload schema';`);
});

async function ids(query: PromiseLike<{ data: unknown; error: unknown }>): Promise<number[]> {
  const { data, error } = await query;
  expect(error).toBeNull();
  return (data as { id: number }[]).map((r) => r.id).sort();
}

describe('logic trees', () => {
  it('keep the commas of array and JSON literals and of quoted values', async () => {
    const from = () => user.client.from(items).select('id');
    const cases: [string, number[]][] = [
      ['tags.cs.{admin,dev},name.eq.tres', [1, 3]],
      ['tags.ov.{admin,dev}', [1, 2, 3]],
      ['tags.cd.{admin,dev},id.eq.4', [1, 2, 3, 4]],
      ['data.cs.{"k":"a,b"}', [1]],
      ['data.cs.{"n":[1,2]},name.eq."dos"', [1, 2]],
      ['name.in.(uno,"tres"),tags.cs.{dev}', [1, 2, 3]],
    ];
    for (const [tree, expected] of cases) {
      expect(await ids(from().or(tree)), tree).toEqual(expected);
    }
    expect(await ids(from().or('and(tags.cs.{admin,dev},id.gt.0),id.eq.4'))).toEqual([1, 4]);
  });
});

describe('filters on an embedding', () => {
  it('keep the parent rows with or without related rows', async () => {
    const select = `id, ${notes}(id)`;
    expect(await ids(user.client.from(items).select(select).not(notes, 'is', null))).toEqual([1, 3]);
    expect(await ids(user.client.from(items).select(select).is(notes, null))).toEqual([2, 4]);
    const aliased = await user.client.from(items).select(`id, n:${notes}(body)`).not('n', 'is', null).eq('id', 3);
    expect(aliased.data).toEqual([{ id: 3, n: [{ body: 'sola' }] }]);
    // The count counts the same parent rows.
    const counted = await user.client.from(items).select(select, { count: 'exact' }).is(notes, null);
    expect(counted.count).toBe(2);
    // An embedding the select does not name is still no column.
    const missing = await user.client.from(items).select('id').not(notes, 'is', null);
    expect(missing.error).toMatchObject({ code: '42703' });
  });
});

describe('the request in SQL', () => {
  it('shows the method, the path and the headers, without the credentials', async () => {
    for (const [method, get] of [
      ['GET', true],
      ['POST', false],
    ] as const) {
      const { data, error } = await user.client.rpc(seen, {}, { get });
      expect(error).toBeNull();
      const r = data as { method: string; path: string; headers: Record<string, string> };
      expect(r.method).toBe(method);
      expect(r.path).toBe(`/rpc/${seen}`);
      expect(r.headers['x-client-info']).toMatch(/supabase-js/);
      expect(r.headers).not.toHaveProperty('authorization');
      expect(r.headers).not.toHaveProperty('apikey');
    }
  });

  it('lets a row rule decide by them', async () => {
    const open = await user.client.from(gate).select('id').setHeader('x-kavix-gate', 'abrir');
    expect(open.data).toEqual([{ id: 1 }]);
    const shut = await user.client.from(gate).select('id');
    expect(shut.data).toEqual([]);
  });
});

describe('pages with a count', () => {
  it('answer 206 for a part of the rows, 200 for all, 416 past the end', async () => {
    const all = await user.client.from(items).select('id', { count: 'exact' });
    expect(all.status).toBe(200);
    expect(all.count).toBe(4);
    const part = await user.client.from(items).select('id', { count: 'exact' }).order('id').range(1, 2);
    expect(part.status).toBe(206);
    expect(part.count).toBe(4);
    expect(part.data).toEqual([{ id: 2 }, { id: 3 }]);
    const past = await user.client.from(items).select('id', { count: 'exact' }).range(10, 12);
    expect(past.status).toBe(416);
    expect(past.error).toMatchObject({
      code: 'PGRST103',
      details: 'An offset of 10 was requested, but there are only 4 rows.',
    });
    // Without a count the total is unknown, so the page is simply answered.
    const uncounted = await user.client.from(items).select('id').range(10, 12);
    expect(uncounted.status).toBe(200);
    expect(uncounted.data).toEqual([]);
  });
});

describe('schema reloads', () => {
  it('follow NOTIFY pgrst at once, also for a name that is gone', async () => {
    const fresh = `proto_fresh_${tag}`;
    psql(`create table public.${fresh} (id int primary key); ${readable(fresh)} insert into public.${fresh} values (7);
          notify pgrst, 'reload schema';`);
    await until(async () => (await user.client.from(fresh).select('id')).data?.length === 1);
    // A dropped table is still in a cache nobody reloads: the database would answer for it.
    psql(`drop table public.${fresh}; notify pgrst, 'reload schema';`);
    await until(async () => (await user.client.from(fresh).select('id')).error?.code === 'PGRST205');
    const gone = await user.client.from(fresh).select('id');
    expect(gone.status).toBe(404);
  });
});
