// The schema of companies: row rules on every table, company creation and invitations, each
// refusal in words the user can act on.
import { beforeAll, describe, expect, it } from 'vitest';
import { createHash, randomBytes } from 'node:crypto';
import { clusterSql as psql, newClient, signedInUser, type TestUser } from './support';

const service = newClient('service');

type Member = TestUser;
const member = (): Promise<Member> => signedInUser('sch', service);

function companyArgs(slug: string, over: Record<string, unknown> = {}) {
  return {
    p_legal_name: '  Servicios Andinos SpA ',
    p_trade_name: ' Andinos ',
    p_slug: slug,
    p_tax_id: null,
    p_timezone: 'America/Santiago',
    p_contact_email: null,
    p_contact_phone: null,
    p_country: 'Chile',
    ...over,
  };
}

const slug = () => `sch-${randomBytes(5).toString('hex')}`;

describe('row rules', () => {
  it.each(['anon', 'authenticated'])('keep the accounts and their secrets away from %s', (role) => {
    for (const table of ['users', 'sessions', 'refresh_tokens', 'flow_state', 'one_time_tokens']) {
      expect(() => psql(`begin; set local role ${role}; select count(*) from auth.${table}`), table).toThrow(
        /permission denied for table/,
      );
    }
  });

  it('are on for every table of public', () => {
    const out = psql(
      "select count(*) || ' ' || coalesce(string_agg(c.relname, ',') filter (where not c.relrowsecurity), '') " +
        "from pg_class c join pg_namespace n on n.oid = c.relnamespace where n.nspname = 'public' and c.relkind in ('r', 'p')",
    );
    const [count, missing] = out.split(' ');
    expect(Number(count)).toBeGreaterThanOrEqual(10);
    expect(missing ?? '').toBe('');
  });

  it('guard every table a client role can reach in public, storage, realtime and auth', () => {
    const privileges = 'select, insert, update, delete, truncate, references, trigger';
    const reached = psql(
      'select n.nspname, count(*) from pg_class c join pg_namespace n on n.oid = c.relnamespace ' +
        "where n.nspname in ('public', 'storage', 'realtime', 'auth') and c.relkind in ('r', 'p') group by 1 order by 1",
    );
    expect(reached.split('\n').map((l) => l.split('|')[0])).toEqual(['auth', 'public', 'realtime', 'storage']);
    // Without row rules a table may be there only if no client role holds any right on it.
    const open = psql(
      "select coalesce(string_agg(n.nspname || '.' || c.relname || ':' || r.rolname, ',' order by 1), '') " +
        "from pg_class c join pg_namespace n on n.oid = c.relnamespace cross join (values ('anon'), ('authenticated')) r(rolname) " +
        "where n.nspname in ('public', 'storage', 'realtime', 'auth') and c.relkind in ('r', 'p', 'v', 'm', 'f') " +
        "and (c.relkind not in ('r', 'p') or not c.relrowsecurity) " +
        `and (has_table_privilege(r.rolname, c.oid, '${privileges}') ` +
        "or has_any_column_privilege(r.rolname, c.oid, 'select, insert, update, references'))",
    );
    expect(open).toBe('');
  });

  it('run every definer-rights function a client may call with a fixed search path', () => {
    const loose = psql(
      "select coalesce(string_agg(p.oid::regprocedure::text, ','), '') from pg_proc p " +
        'join pg_namespace n on n.oid = p.pronamespace where p.prosecdef ' +
        "and n.nspname not in ('pg_catalog', 'information_schema') " +
        "and (has_function_privilege('anon', p.oid, 'execute') or has_function_privilege('authenticated', p.oid, 'execute')) " +
        "and not exists (select 1 from unnest(p.proconfig) c where c like 'search\\_path=%')",
    );
    expect(loose).toBe('');
  });
});

describe('create_organization', () => {
  let owner: Member;
  beforeAll(async () => {
    owner = await member();
  });

  it('makes the company with its system roles and the caller as active owner', async () => {
    const s = slug();
    const { data: org, error } = await owner.client.rpc('create_organization', companyArgs(s));
    expect(error).toBeNull();
    const { data: rows } = await owner.client
      .from('memberships')
      .select('status,org:organizations(slug,trade_name,legal_name,status,settings),role:roles(key,rank)')
      .eq('user_id', owner.id)
      .eq('org_id', org as string);
    expect(rows).toEqual([
      {
        status: 'active',
        org: {
          slug: s,
          trade_name: 'Andinos',
          legal_name: 'Servicios Andinos SpA',
          status: 'active',
          settings: { invite_domains: [], invite_expiry_days: 14 },
        },
        role: { key: 'owner', rank: 100 },
      },
    ]);
    const roles = await owner.client
      .from('roles')
      .select('key,is_system')
      .eq('org_id', org as string)
      .order('rank', { ascending: false });
    expect(roles.data).toEqual([
      { key: 'owner', is_system: true },
      { key: 'worker', is_system: true },
      { key: 'guest', is_system: true },
    ]);
  });

  it('names a taken identifier as such', async () => {
    const s = slug();
    await owner.client.rpc('create_organization', companyArgs(s));
    const { error } = await owner.client.rpc('create_organization', companyArgs(s));
    expect(error?.message).toMatch(/duplicate key value violates unique constraint "organizations_slug_key"/);
  });

  it.each([
    ['blank names', { p_trade_name: '  ' }, 'El nombre comercial debe tener al menos 2 caracteres.'],
    ['a blank legal name', { p_legal_name: ' ' }, 'La razón social debe tener al menos 2 caracteres.'],
    [
      'a malformed identifier',
      { p_slug: '-Mal_' },
      'El identificador debe tener entre 3 y 48 caracteres: letras minúsculas, números y guiones.',
    ],
    [
      'an unknown time zone',
      { p_timezone: 'Marte/Olympus' },
      'La zona horaria «Marte/Olympus» no existe. Elige una de la lista.',
    ],
  ])('refuses %s', async (_name, over, message) => {
    const { data, error } = await owner.client.rpc('create_organization', companyArgs(slug(), over));
    expect(data).toBeNull();
    expect(error?.message).toBe(message);
  });

  it('is not open to the anonymous key', async () => {
    const { error } = await newClient('anon').rpc('create_organization', companyArgs(slug()));
    expect(error?.message).toMatch(/permission denied for function create_organization/);
  });
});

describe('invitations', () => {
  let owner: Member, org: string, workerRole: string;
  beforeAll(async () => {
    owner = await member();
    org = (await owner.client.rpc('create_organization', companyArgs(slug()))).data as string;
    workerRole = (await service.from('roles').select('id').eq('org_id', org).eq('key', 'worker').single()).data!.id;
  });

  async function invite(email: string, over: Record<string, unknown> = {}) {
    const token = randomBytes(32).toString('base64url');
    const { data, error } = await service
      .from('invitations')
      .insert({
        org_id: org,
        email,
        role_id: workerRole,
        invited_by: owner.id,
        token_hash: createHash('sha256').update(token).digest('hex'),
        ...over,
      })
      .select('id')
      .single();
    if (error) throw error;
    return { id: data.id as string, token };
  }

  it('lists what is addressed to the caller and pending, and accepts it by id', async () => {
    const guest = await member();
    const open = await invite(guest.email.toUpperCase());
    await invite(guest.email, { status: 'revoked' });
    await invite(guest.email, { expires_at: new Date(Date.now() - 60_000).toISOString() });
    const { data: listed } = await guest.client.rpc('my_pending_invitations', {});
    expect(listed).toEqual([{ id: open.id, org_name: 'Andinos', role_name: 'Colaborador', invited_by_name: null }]);

    const { data, error } = await guest.client.rpc('accept_invitation', { p_invitation: open.id });
    expect(error).toBeNull();
    expect(data).toBe(org);
    const m = await guest.client.from('memberships').select('status,role:roles(key)').eq('user_id', guest.id).single();
    expect(m.data).toEqual({ status: 'active', role: { key: 'worker' } });
    expect((await guest.client.rpc('my_pending_invitations', {})).data).toEqual([]);
    // Accepting again is harmless.
    expect((await guest.client.rpc('accept_invitation', { p_invitation: open.id })).data).toBe(org);
  });

  it('accepts by the token of a link', async () => {
    const guest = await member();
    const inv = await invite(guest.email);
    const { data, error } = await guest.client.rpc('accept_invitation', { p_token: inv.token });
    expect(error).toBeNull();
    expect(data).toBe(org);
  });

  it.each([
    [
      'for another address',
      async (g: Member) => ({ p_token: (await invite(`otra-${g.email}`)).token }),
      'La invitación no existe o es para otra dirección de correo. Inicia sesión con la cuenta invitada.',
    ],
    [
      'with an unknown token',
      async () => ({ p_token: 'inventado' }),
      'La invitación no existe o es para otra dirección de correo. Inicia sesión con la cuenta invitada.',
    ],
    [
      'that expired',
      async (g: Member) => ({
        p_invitation: (await invite(g.email, { expires_at: new Date(Date.now() - 1000).toISOString() })).id,
      }),
      'La invitación expiró. Pide una nueva a la empresa.',
    ],
    [
      'that was revoked',
      async (g: Member) => ({ p_invitation: (await invite(g.email, { status: 'revoked' })).id }),
      'Esta invitación ya no está disponible. Pide una nueva a la empresa.',
    ],
    [
      'naming both an id and a token',
      async (g: Member) => {
        const inv = await invite(g.email);
        return { p_invitation: inv.id, p_token: inv.token };
      },
      'Indica una invitación o un enlace de invitación.',
    ],
  ])('refuses an invitation %s', async (_name, args, message) => {
    const guest = await member();
    const { data, error } = await guest.client.rpc('accept_invitation', await args(guest));
    expect(data).toBeNull();
    expect(error?.message).toBe(message);
    expect((await service.from('memberships').select('id').eq('user_id', guest.id)).data).toEqual([]);
  });

  it('does not let a suspended member back in through a new invitation', async () => {
    const guest = await member();
    await guest.client.rpc('accept_invitation', { p_token: (await invite(guest.email)).token });
    await service.from('memberships').update({ status: 'suspended' }).eq('user_id', guest.id);
    const { error } = await guest.client.rpc('accept_invitation', { p_token: (await invite(guest.email)).token });
    expect(error?.message).toBe('Tu acceso a esta empresa está suspendido.');
  });

  it("names the company and the inviter by their profile name, and lists no one else's invitation", async () => {
    const [guest, other] = await Promise.all([member(), member()]);
    expect((await service.from('profiles').update({ full_name: 'Olga Dueña' }).eq('id', owner.id)).error).toBeNull();
    const mine = await invite(guest.email);
    await invite(other.email);
    const { data } = await guest.client.rpc('my_pending_invitations', {});
    expect(data).toEqual([
      { id: mine.id, org_name: 'Andinos', role_name: 'Colaborador', invited_by_name: 'Olga Dueña' },
    ]);
  });

  it('is not open to the anonymous key', async () => {
    const { error } = await newClient('anon').rpc('accept_invitation', { p_token: 'x' });
    expect(error?.message).toMatch(/permission denied for function accept_invitation/);
  });
});
