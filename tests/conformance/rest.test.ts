// The REST dialect through the official client: reads with embeddings and every filter, counts,
// single-row reads, writes with their return values, procedures, errors passed through unchanged,
// and the row rules that keep users to their own company.
import { randomUUID } from 'node:crypto';
import type { SupabaseClient } from '@supabase/supabase-js';
import { beforeAll, describe, expect, it } from 'vitest';
import { backendKeys, clusterSql as psql, newClient } from './support';

const PASSWORD = `Rest-${randomUUID()}-9aZ`;

interface Member {
  client: SupabaseClient;
  userId: string;
  email: string;
  orgIds: string[];
  slugs: string[];
}

function slug(): string {
  return `rest-${randomUUID().slice(0, 12)}`;
}

async function createOrg(client: SupabaseClient, tradeName: string, legalName: string, s: string): Promise<string> {
  const { data, error } = await client.rpc('create_organization', {
    p_legal_name: legalName,
    p_trade_name: tradeName,
    p_slug: s,
    p_tax_id: null,
    p_timezone: 'Europe/Madrid',
    p_contact_email: null,
    p_contact_phone: null,
    p_country: null,
  });
  expect(error).toBeNull();
  expect(typeof data).toBe('string');
  return data as string;
}

async function newMember(names: [string, string][]): Promise<Member> {
  const admin = newClient('service');
  const email = `rest-${randomUUID()}@example.test`;
  const created = await admin.auth.admin.createUser({ email, password: PASSWORD, email_confirm: true });
  expect(created.error).toBeNull();
  const client = newClient();
  const signed = await client.auth.signInWithPassword({ email, password: PASSWORD });
  expect(signed.error).toBeNull();
  const member: Member = { client, userId: created.data.user!.id, email, orgIds: [], slugs: [] };
  for (const [trade, legal] of names) {
    const s = slug();
    member.slugs.push(s);
    member.orgIds.push(await createOrg(client, trade, legal, s));
  }
  return member;
}

let ana: Member;
let bruno: Member;
const anon = () => newClient();

beforeAll(async () => {
  ana = await newMember([
    ['Alfa Café', 'Alfa Café Sociedad Limitada'],
    ['Beta Logística', 'Beta Logística S.A.'],
    ['Gamma, (Soluciones) "Digitales"', 'Gamma Digital'],
  ]);
  bruno = await newMember([['Bruno Taller', 'Taller Bruno S.L.']]);
});

describe('reads with embedded rows', () => {
  it('embeds to-one rows as objects and to-many rows as arrays', async () => {
    const { data, error } = await ana.client
      .from('memberships')
      .select('*,org:organizations(*),role:roles(*)')
      .eq('user_id', ana.userId)
      .order('joined_at');
    expect(error).toBeNull();
    expect(data).toHaveLength(3);
    for (const m of data!) {
      expect(m.org).toMatchObject({ id: m.org_id });
      expect(ana.orgIds).toContain(m.org.id);
      expect(m.role).toMatchObject({ id: m.role_id, key: 'owner' });
    }

    const orgs = await ana.client
      .from('organizations')
      .select('id, memberships(user_id), roles(key)')
      .in('id', ana.orgIds);
    expect(orgs.error).toBeNull();
    for (const o of orgs.data!) {
      expect(o.memberships).toEqual([{ user_id: ana.userId }]);
      expect(Array.isArray(o.roles)).toBe(true);
      expect(o.roles.map((r: { key: string }) => r.key)).toContain('owner');
    }
  });

  it('embeds many-to-many rows through the junction table', async () => {
    const roles = await ana.client.from('roles').select('id, permissions(key)').eq('org_id', ana.orgIds[0]);
    expect(roles.error).toBeNull();
    const grants = await ana.client
      .from('role_permissions')
      .select('role_id, permission_key')
      .in(
        'role_id',
        roles.data!.map((r) => r.id),
      );
    expect(grants.error).toBeNull();
    for (const role of roles.data!) {
      const expected = grants
        .data!.filter((g) => g.role_id === role.id)
        .map((g) => g.permission_key)
        .sort();
      expect(role.permissions.map((p: { key: string }) => p.key).sort()).toEqual(expected);
    }
  });

  it('names the key with a hint, drops parents with !inner and filters, orders and limits embedded rows', async () => {
    const hinted = await ana.client
      .from('memberships')
      .select('id, o:organizations!org_id(slug)')
      .eq('user_id', ana.userId);
    expect(hinted.error).toBeNull();
    expect((hinted.data as unknown as { o: { slug: string } }[]).map((m) => m.o.slug).sort()).toEqual(
      [...ana.slugs].sort(),
    );

    const inner = await ana.client
      .from('memberships')
      .select('org_id, org:organizations!inner(slug)')
      .eq('user_id', ana.userId)
      .eq('org.slug', ana.slugs[1]);
    expect(inner.error).toBeNull();
    expect(inner.data).toEqual([{ org_id: ana.orgIds[1], org: { slug: ana.slugs[1] } }]);

    const left = await ana.client
      .from('memberships')
      .select('org_id, org:organizations(slug)', { count: 'exact' })
      .eq('user_id', ana.userId)
      .eq('org.slug', ana.slugs[1]);
    expect(left.count).toBe(3);
    expect(left.data!.filter((m) => m.org === null)).toHaveLength(2);

    const ordered = await ana.client
      .from('organizations')
      .select('id, roles(rank)')
      .eq('id', ana.orgIds[0])
      .order('rank', { referencedTable: 'roles', ascending: false })
      .limit(2, { referencedTable: 'roles' })
      .single();
    expect(ordered.error).toBeNull();
    // A new company has three roles: owner 100, worker 40, guest 10.
    expect(ordered.data!.roles).toEqual([{ rank: 100 }, { rank: 40 }]);

    const embeddedOr = await ana.client
      .from('organizations')
      .select('id, roles(key)')
      .eq('id', ana.orgIds[0])
      .or('key.eq.owner,key.eq.nothing', { referencedTable: 'roles' })
      .single();
    expect(embeddedOr.data!.roles).toEqual([{ key: 'owner' }]);
  });

  it('orders by a column of a to-one embedding, spreads one, and counts embedded rows', async () => {
    const byOrg = await ana.client
      .from('memberships')
      .select('id, org:organizations(trade_name)')
      .eq('user_id', ana.userId)
      .order('organizations(trade_name)', { ascending: false });
    expect(byOrg.error).toBeNull();
    expect((byOrg.data as unknown as { org: { trade_name: string } }[]).map((m) => m.org.trade_name)).toEqual([
      'Gamma, (Soluciones) "Digitales"',
      'Beta Logística',
      'Alfa Café',
    ]);

    const spread = await ana.client
      .from('memberships')
      .select('org_id, ...organizations(org_slug:slug)')
      .eq('org_id', ana.orgIds[2]);
    expect(spread.data).toEqual([{ org_id: ana.orgIds[2], org_slug: ana.slugs[2] }]);

    const counted = await ana.client.from('organizations').select('id, memberships(count)').eq('id', ana.orgIds[0]);
    expect(counted.data).toEqual([{ id: ana.orgIds[0], memberships: [{ count: 1 }] }]);
  });

  it('aggregates with count() and groups by the other columns', async () => {
    const total = await ana.client.from('organizations').select('count()').in('id', ana.orgIds);
    expect(total.data).toEqual([{ count: 3 }]);
    const grouped = await ana.client
      .from('roles')
      .select('is_system, n:count()')
      .in('org_id', ana.orgIds)
      .order('is_system');
    expect(grouped.error).toBeNull();
    const all = await ana.client.from('roles').select('is_system').in('org_id', ana.orgIds);
    const expected = [false, true]
      .map((flag) => ({ is_system: flag, n: all.data!.filter((r) => r.is_system === flag).length }))
      .filter((g) => g.n > 0);
    expect(grouped.data).toEqual(expected);
  });

  it('reports an unknown or ambiguous relationship', async () => {
    const none = await ana.client.from('organizations').select('id, permissions(key)');
    expect(none.error).toMatchObject({ code: 'PGRST200' });
    expect(none.status).toBe(400);
    const unknownHint = await ana.client.from('memberships').select('id, organizations!no_such_key(id)');
    expect(unknownHint.error).toMatchObject({ code: 'PGRST200' });
  });
});

describe('filters', () => {
  const mine = () => ana.client.from('organizations').select('trade_name').in('id', ana.orgIds);
  const names = (r: { data: { trade_name: string }[] | null; error: unknown }) => {
    expect(r.error).toBeNull();
    return r.data!.map((o) => o.trade_name).sort();
  };
  const ALFA = 'Alfa Café';
  const BETA = 'Beta Logística';
  const GAMMA = 'Gamma, (Soluciones) "Digitales"';

  it.each([
    ['eq', () => mine().eq('trade_name', ALFA), [ALFA]],
    ['neq', () => mine().neq('trade_name', ALFA), [BETA, GAMMA]],
    ['gt', () => mine().gt('trade_name', BETA), [GAMMA]],
    ['gte', () => mine().gte('trade_name', BETA), [BETA, GAMMA]],
    ['lt', () => mine().lt('trade_name', BETA), [ALFA]],
    ['lte', () => mine().lte('trade_name', BETA), [ALFA, BETA]],
    ['like', () => mine().like('trade_name', '%Log%'), [BETA]],
    ['ilike with %', () => mine().ilike('trade_name', '%café%'), [ALFA]],
    ['ilike with *', () => mine().filter('trade_name', 'ilike', '*LOGÍ*'), [BETA]],
    ['likeAnyOf', () => mine().likeAnyOf('trade_name', ['Alfa%', 'Gam%']), [ALFA, GAMMA]],
    ['ilikeAllOf', () => mine().ilikeAllOf('trade_name', ['%a%', '%caf%']), [ALFA]],
    ['match', () => mine().match({ trade_name: BETA }), [BETA]],
    ['regex', () => mine().regexMatch('trade_name', '^(Alfa|Beta) '), [ALFA, BETA]],
    ['regex, any case', () => mine().regexIMatch('trade_name', '^gamma'), [GAMMA]],
    ['in with quoting', () => mine().in('trade_name', [GAMMA, ALFA, 'x,y']), [ALFA, GAMMA]],
    ['in an empty list', () => mine().in('trade_name', []), []],
    ['not in', () => mine().not('trade_name', 'in', `(${JSON.stringify(ALFA)})`), [BETA, GAMMA]],
    ['is null', () => mine().is('tax_id', null), [ALFA, BETA, GAMMA]],
    ['not is null', () => mine().not('tax_id', 'is', null), []],
    ['is distinct', () => mine().isDistinct('trade_name', ALFA), [BETA, GAMMA]],
    ['not eq', () => mine().not('trade_name', 'eq', BETA), [ALFA, GAMMA]],
    ['or', () => mine().or(`trade_name.eq.${BETA},trade_name.ilike.*alfa*`), [ALFA, BETA]],
    [
      'nested or/and',
      () => mine().or(`and(trade_name.gte.B,trade_name.lt.C),trade_name.eq."${GAMMA.replaceAll('"', '\\"')}"`),
      [BETA, GAMMA],
    ],
    [
      'websearch, spanish',
      () => mine().textSearch('legal_name', 'sociedad -anónima', { type: 'websearch', config: 'spanish' }),
      [ALFA],
    ],
    ['plain', () => mine().textSearch('legal_name', 'logística', { type: 'plain', config: 'spanish' }), [BETA]],
    ['phrase', () => mine().textSearch('legal_name', 'gamma digital', { type: 'phrase', config: 'spanish' }), [GAMMA]],
    ['to_tsquery', () => mine().textSearch('legal_name', "'taller' | 'digital'"), [GAMMA]],
  ] as const)('%s', async (_name, query, expected) => {
    expect(names(await query())).toEqual(expected);
  });

  it('negates a whole logic tree', async () => {
    // The client has no method for `not.or`; it is a plain query parameter.
    const keys = backendKeys();
    const token = (await ana.client.auth.getSession()).data.session!.access_token;
    const tree = encodeURIComponent(`(trade_name.eq.${BETA},trade_name.eq."${GAMMA.replaceAll('"', '\\"')}")`);
    const url = `${keys.url}/rest/v1/organizations?select=trade_name&id=in.(${ana.orgIds.join(',')})&not.or=${tree}`;
    const res = await fetch(url, { headers: { apikey: keys.anon_key, authorization: `Bearer ${token}` } });
    expect(res.status).toBe(200);
    expect(await res.json()).toEqual([{ trade_name: ALFA }]);
  });

  it('filters JSON by path and by containment, and reads JSON paths and casts', async () => {
    const m = await ana.client
      .from('memberships')
      .update({ dashboard: { widgets: ['agenda', 'equipos'] } })
      .eq('user_id', ana.userId)
      .eq('org_id', ana.orgIds[0])
      .select('id');
    expect(m.error).toBeNull();
    expect(m.data).toHaveLength(1);
    const base = () => ana.client.from('memberships').select('org_id').eq('user_id', ana.userId);
    expect((await base().eq('dashboard->widgets->>0', 'agenda')).data).toEqual([{ org_id: ana.orgIds[0] }]);
    expect((await base().contains('dashboard', { widgets: ['equipos'] })).data).toEqual([{ org_id: ana.orgIds[0] }]);
    const paths = await ana.client
      .from('memberships')
      .select(
        'first:dashboard->widgets->0, second:dashboard->widgets->>1, widgets:dashboard->widgets, org_text:org_id::text',
      )
      .eq('id', m.data![0]!.id)
      .single();
    expect(paths.error).toBeNull();
    expect(paths.data).toEqual({
      first: 'agenda',
      second: 'equipos',
      widgets: ['agenda', 'equipos'],
      org_text: ana.orgIds[0],
    });
  });

  it('refuses malformed filters with the syntax code', async () => {
    const bad = await ana.client.from('organizations').select('id').filter('trade_name', 'between', '1');
    expect(bad.error).toMatchObject({ code: 'PGRST100' });
    expect(bad.status).toBe(400);
    const badTree = await ana.client.from('organizations').select('id').or('trade_name.eq');
    expect(badTree.error).toMatchObject({ code: 'PGRST100' });
    // A JSON path key that is no plain name must be quoted; as it stands it is refused, wherever it is.
    const memberships = () => ana.client.from('memberships');
    const keys: [string, PromiseLike<{ status: number; error: { code?: string } | null }>][] = [
      ['select', memberships().select("dashboard->>x';drop table memberships--")],
      ['order', memberships().select('id').order("dashboard->>x';drop")],
      ['filter', memberships().select('id').eq("dashboard->>x';drop", '1')],
    ];
    for (const [where, call] of keys) {
      const r = await call;
      expect(r.status, where).toBe(400);
      expect(r.error, where).toMatchObject({ code: 'PGRST100' });
    }
    const quoted = await memberships().select('id,odd:dashboard->>"x\';y"').eq('user_id', ana.userId);
    expect(quoted.error).toBeNull();
  });
});

describe('order, limits and counts', () => {
  it('orders with nulls first or last and pages with limit, offset and range', async () => {
    const asc = await ana.client.from('organizations').select('trade_name').in('id', ana.orgIds).order('trade_name');
    expect(asc.data!.map((o) => o.trade_name)).toEqual([
      'Alfa Café',
      'Beta Logística',
      'Gamma, (Soluciones) "Digitales"',
    ]);
    const page = await ana.client
      .from('organizations')
      .select('trade_name', { count: 'exact' })
      .in('id', ana.orgIds)
      .order('trade_name', { ascending: false })
      .range(1, 2);
    expect(page.data!.map((o) => o.trade_name)).toEqual(['Beta Logística', 'Alfa Café']);
    expect(page.count).toBe(3);
    const limited = await ana.client
      .from('organizations')
      .select('trade_name')
      .in('id', ana.orgIds)
      .order('trade_name')
      .limit(1);
    expect(limited.data).toEqual([{ trade_name: 'Alfa Café' }]);

    // Three memberships of their own, one of them with a dashboard.
    const cleo = await newMember([
      ['Uno', 'Uno S.L.'],
      ['Dos', 'Dos S.L.'],
      ['Tres', 'Tres S.L.'],
    ]);
    const set = await cleo.client
      .from('memberships')
      .update({ dashboard: { widgets: [] } })
      .eq('org_id', cleo.orgIds[1])
      .select('id');
    expect(set.data).toHaveLength(1);
    const others = cleo.orgIds.filter((_, i) => i !== 1).sort();
    const byDashboard = (nullsFirst: boolean) =>
      cleo.client
        .from('memberships')
        .select('org_id, dashboard')
        .eq('user_id', cleo.userId)
        .order('dashboard', { nullsFirst })
        .order('org_id');
    const unset = others.map((org_id) => ({ org_id, dashboard: null }));
    const withOne = { org_id: cleo.orgIds[1], dashboard: { widgets: [] } };
    expect(await byDashboard(true)).toMatchObject({ error: null, data: [...unset, withOne] });
    expect(await byDashboard(false)).toMatchObject({ error: null, data: [withOne, ...unset] });
  });

  it('counts exactly, by plan and by estimate, also with HEAD', async () => {
    const head = await ana.client
      .from('organizations')
      .select('*', { count: 'exact', head: true })
      .in('id', ana.orgIds);
    expect(head.error).toBeNull();
    expect(head.data).toBeNull();
    expect(head.count).toBe(3);
    for (const count of ['planned', 'estimated'] as const) {
      const r = await ana.client.from('organizations').select('id', { count }).in('id', ana.orgIds);
      expect(r.error).toBeNull();
      expect(Number.isInteger(r.count)).toBe(true);
    }
    const empty = await ana.client.from('organizations').select('id', { count: 'exact' }).eq('slug', 'no-such-company');
    expect(empty.data).toEqual([]);
    expect(empty.count).toBe(0);
  });

  it('answers a Range header and refuses a malformed one', async () => {
    const keys = backendKeys();
    const token = (await ana.client.auth.getSession()).data.session!.access_token;
    const headers = { apikey: keys.anon_key, authorization: `Bearer ${token}`, prefer: 'count=exact' };
    const url = `${keys.url}/rest/v1/organizations?select=id&id=in.(${ana.orgIds.join(',')})&order=trade_name`;
    const ok = await fetch(url, { headers: { ...headers, range: '1-1' } });
    expect(ok.headers.get('content-range')).toBe('1-1/3');
    expect(await ok.json()).toEqual([{ id: ana.orgIds[1] }]);
    const bad = await fetch(url, { headers: { ...headers, range: '5-1' } });
    expect(bad.status).toBe(416);
    expect(await bad.json()).toMatchObject({ code: 'PGRST103' });
  });
});

describe('single rows', () => {
  it('answers one object, and 406 for none or several', async () => {
    const one = await ana.client.from('organizations').select('slug').eq('id', ana.orgIds[0]).single();
    expect(one.data).toEqual({ slug: ana.slugs[0] });
    const none = await ana.client.from('organizations').select('slug').eq('slug', 'no-such-company').single();
    expect(none.status).toBe(406);
    expect(none.error).toMatchObject({ code: 'PGRST116', details: 'The result contains 0 rows' });
    const many = await ana.client.from('organizations').select('slug').in('id', ana.orgIds).single();
    expect(many.status).toBe(406);
    expect(many.error).toMatchObject({ code: 'PGRST116' });
    const maybeNone = await ana.client.from('organizations').select('slug').eq('slug', 'no-such-company').maybeSingle();
    expect(maybeNone).toMatchObject({ data: null, error: null });
    const maybeMany = await ana.client.from('organizations').select('slug').in('id', ana.orgIds).maybeSingle();
    expect(maybeMany.error).toMatchObject({ code: 'PGRST116' });
  });

  it('rolls a write back when its single-row answer fails', async () => {
    const before = await ana.client.from('memberships').select('id, show_phone').eq('user_id', ana.userId).order('id');
    const flipped = !before.data![0]!.show_phone;
    const r = await ana.client
      .from('memberships')
      .update({ show_phone: flipped })
      .eq('user_id', ana.userId)
      .select()
      .single();
    expect(r.status).toBe(406);
    expect(r.error).toMatchObject({ code: 'PGRST116', details: 'The result contains 3 rows' });
    const after = await ana.client.from('memberships').select('id, show_phone').eq('user_id', ana.userId).order('id');
    expect(after.data).toEqual(before.data);
  });
});

describe('writes', () => {
  it('inserts, upserts on a conflict target and ignores duplicates', async () => {
    const first = await ana.client
      .from('profile_private')
      .upsert({ id: ana.userId, phone: '600000001' }, { onConflict: 'id' })
      .select('id, phone')
      .single();
    expect(first.error).toBeNull();
    expect(first.status).toBe(201);
    expect(first.data).toEqual({ id: ana.userId, phone: '600000001' });

    const merged = await ana.client
      .from('profile_private')
      .upsert({ id: ana.userId, phone: '600000002' })
      .select('phone');
    expect(merged.data).toEqual([{ phone: '600000002' }]);

    const ignored = await ana.client
      .from('profile_private')
      .upsert({ id: ana.userId, phone: '600000003' }, { ignoreDuplicates: true })
      .select('phone');
    expect(ignored.error).toBeNull();
    expect(ignored.data).toEqual([]);

    const minimal = await ana.client.from('profile_private').upsert({ id: ana.userId, phone: '600000004' });
    expect(minimal).toMatchObject({ data: null, error: null, status: 201 });
    const read = await ana.client.from('profile_private').select('phone').eq('id', ana.userId).single();
    expect(read.data).toEqual({ phone: '600000004' });

    const dup = await ana.client.from('profile_private').insert({ id: ana.userId, phone: '1' });
    expect(dup.status).toBe(409);
    expect(dup.error!.code).toBe('23505');
    expect(dup.error!.message).toMatch(/^duplicate key value violates unique constraint "/);
  });

  it('updates with a representation or nothing, and counts what changed', async () => {
    const updated = await ana.client
      .from('profiles')
      .update({ full_name: 'Ana Prueba' })
      .eq('id', ana.userId)
      .select('id, full_name');
    expect(updated.status).toBe(200);
    expect(updated.data).toEqual([{ id: ana.userId, full_name: 'Ana Prueba' }]);
    const quiet = await ana.client
      .from('profiles')
      .update({ full_name: 'Ana Callada' }, { count: 'exact' })
      .eq('id', ana.userId);
    expect(quiet).toMatchObject({ data: null, error: null, status: 204, count: 1 });
    const nothing = await ana.client.from('profiles').update({ full_name: 'Nadie' }).eq('id', randomUUID()).select();
    expect(nothing.data).toEqual([]);
  });

  it('deletes with the removed rows as the answer', async () => {
    const service = newClient('service');
    const user = await newMember([]);
    await user.client.from('profile_private').upsert({ id: user.userId, phone: '699' });
    const removed = await service
      .from('profile_private')
      .delete({ count: 'exact' })
      .eq('id', user.userId)
      .select('id, phone');
    expect(removed.status).toBe(200);
    expect(removed.count).toBe(1);
    expect(removed.data).toEqual([{ id: user.userId, phone: '699' }]);
    const again = await service.from('profile_private').delete().eq('id', user.userId);
    expect(again).toMatchObject({ data: null, error: null, status: 204 });
  });

  it('fills left-out keys with defaults only when asked', async () => {
    const service = newClient('service');
    const [u1, u2] = [await newMember([]), await newMember([])];
    const rows = [
      { id: u1.userId, phone: '1', updated_at: '2020-01-01T00:00:00+00:00' },
      { id: u2.userId, phone: '2' },
    ];
    const nulls = await service.from('profile_private').insert(rows);
    expect(nulls.status).toBe(400);
    expect(nulls.error!.code).toBe('23502');
    expect(nulls.error!.message).toContain('updated_at');
    const defaults = await service
      .from('profile_private')
      .insert(rows, { defaultToNull: false })
      .select('id, updated_at')
      .order('id');
    expect(defaults.error).toBeNull();
    const byId = new Map(defaults.data!.map((r) => [r.id, r.updated_at]));
    expect(byId.get(u1.userId)).toBe('2020-01-01T00:00:00+00:00');
    expect(Date.parse(byId.get(u2.userId)!)).toBeGreaterThan(Date.parse('2024-01-01'));
  });

  it('rolls back on request and refuses to change more rows than allowed', async () => {
    const rolled = await ana.client
      .from('profiles')
      .update({ full_name: 'Solo un ensayo' })
      .eq('id', ana.userId)
      .select('full_name')
      .rollback();
    expect(rolled.data).toEqual([{ full_name: 'Solo un ensayo' }]);
    const now = await ana.client.from('profiles').select('full_name').eq('id', ana.userId).single();
    expect(now.data!.full_name).not.toBe('Solo un ensayo');

    const before = await ana.client.from('memberships').select('id, show_phone').eq('user_id', ana.userId).order('id');
    const update = ana.client
      .from('memberships')
      .update({ show_phone: !before.data![0]!.show_phone })
      .eq('user_id', ana.userId) as unknown as { maxAffected(n: number): PromiseLike<{ error: unknown }> };
    const capped = await update.maxAffected(2);
    expect(capped.error).toMatchObject({ code: 'PGRST124' });
    const after = await ana.client.from('memberships').select('id, show_phone').eq('user_id', ana.userId).order('id');
    expect(after.data).toEqual(before.data);
  });

  it('refuses an update or delete without a filter', async () => {
    const del = await ana.client.from('profile_private').delete();
    expect(del.status).toBe(400);
    expect(del.error).toMatchObject({ code: '21000', message: 'DELETE requires a WHERE clause' });
    const upd = await ana.client.from('profiles').update({ full_name: 'Todos' });
    expect(upd.error).toMatchObject({ code: '21000', message: 'UPDATE requires a WHERE clause' });
    const me = await ana.client.from('profiles').select('full_name').eq('id', ana.userId).single();
    expect(me.data!.full_name).not.toBe('Todos');
  });

  it('refuses unknown columns and bad bodies', async () => {
    const col = await ana.client.from('profiles').update({ no_such_column: 1 }).eq('id', ana.userId);
    expect(col.status).toBe(400);
    expect(col.error).toMatchObject({ code: 'PGRST204' });
    const keys = backendKeys();
    const token = (await ana.client.auth.getSession()).data.session!.access_token;
    const res = await fetch(`${keys.url}/rest/v1/profile_private`, {
      method: 'POST',
      headers: { apikey: keys.anon_key, authorization: `Bearer ${token}`, 'content-type': 'application/json' },
      body: '{"id": ',
    });
    expect(res.status).toBe(400);
    expect(await res.json()).toMatchObject({ code: 'PGRST102' });
  });
});

describe('procedures', () => {
  it('returns a scalar, and a set that can be filtered, counted and read by GET', async () => {
    const id = await createOrg(ana.client, 'Delta', 'Delta S.L.', slug());
    expect(id).toMatch(/^[0-9a-f-]{36}$/);
    const set = await ana.client.rpc('my_pending_invitations', {}, { count: 'exact' });
    expect(set.error).toBeNull();
    expect(set.data).toEqual([]);
    expect(set.count).toBe(0);
    const byGet = await ana.client.rpc('my_pending_invitations', {}, { get: true }).select('id').limit(5);
    expect(byGet).toMatchObject({ data: [], error: null });
    // Two login sessions of one user: the set answers with both, newest first.
    const dana = await newMember([]);
    const second = newClient();
    expect((await second.auth.signInWithPassword({ email: dana.email, password: PASSWORD })).error).toBeNull();
    const sessionOf = async (c: SupabaseClient) =>
      JSON.parse(
        Buffer.from((await c.auth.getSession()).data.session!.access_token.split('.')[1]!, 'base64url').toString(),
      ).session_id as string;
    const sessions = await dana.client.rpc('my_sessions').select('id').limit(1);
    expect(sessions).toMatchObject({ error: null, data: [{ id: await sessionOf(second) }] });
    const head = await dana.client.rpc('my_sessions', {}, { head: true, count: 'exact' });
    expect(head).toMatchObject({ error: null, data: null, count: 2 });
    const all = await dana.client.rpc('my_sessions').select('id');
    expect((all.data as { id: string }[]).map((r) => r.id).sort()).toEqual(
      [await sessionOf(dana.client), await sessionOf(second)].sort(),
    );
  });

  it('takes named arguments from a POST body or from the query of a GET', async () => {
    const post = await ana.client.rpc('is_member', { p_org: ana.orgIds[0] });
    expect(post).toMatchObject({ data: true, error: null, status: 200 });
    const foreign = await ana.client.rpc('is_member', { p_org: bruno.orgIds[0] }, { get: true });
    expect(foreign).toMatchObject({ data: false, error: null });
    const rank = await ana.client.rpc('member_rank', { p_org: ana.orgIds[0] }, { get: true });
    expect(rank.error).toBeNull();
    expect(Number.isInteger(rank.data)).toBe(true);
    const bad = await ana.client.rpc('is_member', { p_org: 'not-a-uuid' });
    expect(bad.status).toBe(400);
    expect(bad.error).toMatchObject({ code: '22P02' });
  });

  it('passes the database errors through unchanged', async () => {
    const taken = await ana.client.rpc('create_organization', {
      p_legal_name: 'Otra',
      p_trade_name: 'Otra',
      p_slug: ana.slugs[0],
      p_tax_id: null,
      p_timezone: 'Europe/Madrid',
      p_contact_email: null,
      p_contact_phone: null,
      p_country: null,
    });
    expect(taken.status).toBe(409);
    expect(taken.error!.code).toBe('23505');
    expect(taken.error!.message).toMatch(/^duplicate key value violates unique constraint ".*slug.*"$/);

    const unknown = await ana.client.rpc('no_such_procedure', { a: 1 });
    expect(unknown.status).toBe(404);
    expect(unknown.error).toMatchObject({ code: 'PGRST202' });
    const wrongArgs = await ana.client.rpc('create_organization', { p_nothing: 1 });
    expect(wrongArgs.error).toMatchObject({ code: 'PGRST202' });
  });
});

describe('errors and refusals', () => {
  it('cuts a statement that runs too long instead of holding its connection', async () => {
    // A throwaway procedure that would sleep for 20 s, made and dropped through the cluster's superuser,
    // with a quick twin made in the same transaction: once the twin answers, the schema cache knows both.
    const name = `slow_probe_${randomUUID().replaceAll('-', '')}`;
    psql(`create function public.${name}() returns void language sql as 'select pg_sleep(20)';
          create function public.${name}_ready() returns int language sql as 'select 1'`);
    try {
      const deadline = Date.now() + 10_000;
      let ready = await newClient('service').rpc(`${name}_ready`);
      while (ready.error?.code === 'PGRST202' && Date.now() < deadline) {
        await new Promise((resolve) => setTimeout(resolve, 100));
        ready = await newClient('service').rpc(`${name}_ready`);
      }
      expect(ready).toMatchObject({ data: 1, error: null });
      const started = Date.now();
      const { error } = await newClient('service').rpc(name);
      expect(error).toMatchObject({ code: '57014' });
      expect(Date.now() - started).toBeLessThan(19_000);
    } finally {
      psql(`drop function public.${name}(); drop function public.${name}_ready()`);
    }
  }, 30_000);

  it('names unknown tables, columns and schemas', async () => {
    const table = await ana.client.from('no_such_table').select();
    expect(table.status).toBe(404);
    expect(table.error).toMatchObject({ code: 'PGRST205' });
    const column = await ana.client.from('organizations').select('no_such_column');
    expect(column.status).toBe(400);
    expect(column.error).toMatchObject({ code: '42703' });
    expect(column.error!.message).toContain('no_such_column');
    const schema = await ana.client.schema('private').from('organizations').select();
    expect(schema.status).toBe(406);
    expect(schema.error).toMatchObject({ code: 'PGRST106' });
  });

  it('shows the anonymous caller nothing and lets it change nothing', async () => {
    for (const table of ['organizations', 'memberships', 'profiles', 'roles', 'profile_private']) {
      const r = await anon().from(table).select('*');
      expect(r.status, table).toBe(401);
      expect(r.error, table).toMatchObject({ code: '42501', message: `permission denied for table ${table}` });
    }
    const write = await anon().from('profile_private').insert({ id: ana.userId, phone: '1' });
    expect(write.status).toBe(401);
    expect(write.error!.code).toBe('42501');
    const rpc = await anon().rpc('create_organization', {
      p_legal_name: 'X',
      p_trade_name: 'X',
      p_slug: slug(),
      p_tax_id: null,
      p_timezone: 'Europe/Madrid',
      p_contact_email: null,
      p_contact_phone: null,
      p_country: null,
    });
    expect(rpc.status).toBe(401);
    expect(rpc.error).toMatchObject({ code: '42501', message: 'permission denied for function create_organization' });
  });

  it("keeps a member out of another company's rows", async () => {
    const org = await ana.client.from('organizations').select('id').eq('id', bruno.orgIds[0]);
    expect(org).toMatchObject({ data: [], error: null });
    const members = await ana.client.from('memberships').select('id').eq('org_id', bruno.orgIds[0]);
    expect(members.data).toEqual([]);
    const roles = await ana.client.from('roles').select('id').eq('org_id', bruno.orgIds[0]);
    expect(roles.data).toEqual([]);
    const viaEmbed = await ana.client.from('profiles').select('id, memberships(org_id)').eq('id', bruno.userId);
    expect(viaEmbed.data!.flatMap((p) => p.memberships)).toEqual([]);
    const count = await ana.client
      .from('memberships')
      .select('*', { count: 'exact', head: true })
      .eq('user_id', bruno.userId);
    expect(count.count).toBe(0);
    const patch = await ana.client
      .from('organizations')
      .update({ trade_name: 'Tomada' })
      .eq('id', bruno.orgIds[0])
      .select();
    expect(patch).toMatchObject({ data: [], error: null });
    const still = await bruno.client.from('organizations').select('trade_name').eq('id', bruno.orgIds[0]).single();
    expect(still.data).toEqual({ trade_name: 'Bruno Taller' });
    const foreign = await ana.client.from('profile_private').insert({ id: bruno.userId, phone: '1' });
    expect(foreign.status).toBe(403);
    expect(foreign.error!.code).toBe('42501');
    expect(foreign.error!.message).toContain('row-level security');
  });
});
