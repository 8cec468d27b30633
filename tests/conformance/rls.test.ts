// Row rules and identities: a member sees nothing of another company, the anonymous key sees
// nothing, a suspended member is kept out, members change only what is theirs, and tokens that
// were forged, altered or have expired are refused.
import { beforeAll, describe, expect, it } from 'vitest';
import { createHmac, randomBytes } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { backendKeys, newClient, signedInUser, type TestUser, addMembership, newCompany } from './support';

const service = newClient('service');
const keys = backendKeys();
const secret: string = JSON.parse(
  readFileSync(process.env.KAVIX_KEYS_FILE ?? new URL('../../.local/keys.json', import.meta.url).pathname, 'utf8'),
).jwt_secret;

const TABLES = [
  'profiles',
  'organizations',
  'memberships',
  'roles',
  'role_permissions',
  'platform_admins',
  'invitations',
  'profile_private',
  'member_contacts',
];

type Member = TestUser;
const member = (): Promise<Member> => signedInUser('rls', service);

const companyOf = (owner: Member): Promise<string> => newCompany(owner, 'rls');

const join = (user: Member, org: string, key = 'worker'): Promise<string> => addMembership(service, user, org, key);

async function roleOf(org: string, key: string): Promise<string> {
  const { data, error } = await service.from('roles').select('id').eq('org_id', org).eq('key', key).single();
  if (error) throw error;
  return data.id as string;
}

async function membershipOf(org: string, user: Member): Promise<string> {
  const { data, error } = await service
    .from('memberships')
    .select('id')
    .eq('org_id', org)
    .eq('user_id', user.id)
    .single();
  if (error) throw error;
  return data.id as string;
}

function sign(payload: object, key = secret, header: object = { alg: 'HS256', typ: 'JWT' }): string {
  const enc = (o: object) => Buffer.from(JSON.stringify(o)).toString('base64url');
  const input = `${enc(header)}.${enc(payload)}`;
  return `${input}.${createHmac('sha256', key).update(input).digest('base64url')}`;
}

let alice: Member, bob: Member, carol: Member;
let orgA: string, orgB: string;

beforeAll(async () => {
  [alice, bob, carol] = await Promise.all([member(), member(), member()]);
  [orgA, orgB] = await Promise.all([companyOf(alice), companyOf(bob)]);
  await join(carol, orgA);
  const contact = await service.from('memberships').select('id').eq('org_id', orgB).eq('user_id', bob.id).single();
  await service
    .from('member_contacts')
    .insert({ membership_id: contact.data!.id, org_id: orgB, user_id: bob.id, work_phone: '+56 9 1111 1111' });
  await service.from('profile_private').insert({ id: bob.id, phone: '+56 9 2222 2222' });
  const worker = await service.from('roles').select('id').eq('org_id', orgB).eq('key', 'worker').single();
  await service.from('invitations').insert({
    org_id: orgB,
    email: alice.email,
    role_id: worker.data!.id,
    token_hash: randomBytes(32).toString('hex'),
    invited_by: bob.id,
  });
});

describe('companies are apart', () => {
  it.each([
    ['organizations', 'id'],
    ['memberships', 'org_id'],
    ['roles', 'org_id'],
    ['role_permissions', 'org_id'],
    ['invitations', 'org_id'],
    ['member_contacts', 'org_id'],
  ])('a member of one company reads no %s of another', async (table, column) => {
    const { data, error } = await alice.client.from(table).select(column).eq(column, orgB);
    expect(error).toBeNull();
    expect(data).toEqual([]);
    const own = await service.from(table).select('*').eq(column, orgB);
    expect(own.data!.length).toBeGreaterThan(0);
  });

  it("a manager reads the company's invitations but never the digest of their links", async () => {
    const { data } = await bob.client.from('invitations').select('org_id,email').eq('org_id', orgB);
    expect(data).toEqual([{ org_id: orgB, email: alice.email }]);
    const { error } = await bob.client.from('invitations').select('token_hash').eq('org_id', orgB);
    expect(error).toMatchObject({ code: '42501', message: 'permission denied for table invitations' });
  });

  it('a member reads their own membership with its company and role', async () => {
    const { data, error } = await carol.client
      .from('memberships')
      .select('status, org:organizations(id), role:roles(key)')
      .eq('user_id', carol.id);
    expect(error).toBeNull();
    expect(data).toEqual([{ status: 'active', org: { id: orgA }, role: { key: 'worker' } }]);
  });

  it('a member reads the profiles of co-members only', async () => {
    const { data } = await carol.client.from('profiles').select('id').in('id', [alice.id, bob.id, carol.id]);
    expect(data!.map((r) => r.id).sort()).toEqual([alice.id, carol.id].sort());
  });

  it("no one reads another user's private phone or administrator flags", async () => {
    expect((await bob.client.from('profile_private').select('phone').eq('id', bob.id)).data).toEqual([
      { phone: '+56 9 2222 2222' },
    ]);
    expect((await alice.client.from('profile_private').select('*').eq('id', bob.id)).data).toEqual([]);
    expect((await alice.client.from('platform_admins').select('*')).data).toEqual([]);
  });

  it('the anonymous key reads nothing', async () => {
    const anon = newClient('anon');
    for (const table of TABLES) {
      const { status, data, error } = await anon.from(table).select('*').limit(1);
      expect(status, table).toBe(401);
      expect(data, table).toBeNull();
      expect(error, table).toMatchObject({ code: '42501', message: `permission denied for table ${table}` });
    }
  });
});

describe('members change only what is theirs', () => {
  it.each([
    ['raise their own role', async () => ({ role_id: await roleOf(orgA, 'owner') })],
    ['suspend or reactivate themselves', async () => ({ status: 'suspended' })],
    ['move their membership to another company', async () => ({ org_id: orgB })],
  ])('a member cannot %s', async (_name, values) => {
    const mine = await service
      .from('memberships')
      .select('id, role_id, status, org_id')
      .eq('org_id', orgA)
      .eq('user_id', carol.id)
      .single();
    const { status, error } = await carol.client
      .from('memberships')
      .update(await values())
      .eq('id', mine.data!.id);
    expect(status).toBe(403);
    expect(error).toMatchObject({ code: '42501', message: 'permission denied for table memberships' });
    expect(
      (await service.from('memberships').select('id, role_id, status, org_id').eq('id', mine.data!.id).single()).data,
    ).toEqual(mine.data);
  });

  it('a member changes the show flag of their own membership', async () => {
    const ok = await carol.client
      .from('memberships')
      .update({ show_phone: true })
      .eq('user_id', carol.id)
      .select('show_phone');
    expect(ok).toMatchObject({ error: null, data: [{ show_phone: true }] });
  });

  it.each([
    ['profile', 'profiles', () => ({ id: alice.id }), { full_name: 'Intruso', presence: 'dnd' }],
    ['membership', 'memberships', async () => ({ org_id: orgA, user_id: alice.id }), { show_phone: true }],
  ] as const)("a member's update of someone else's %s changes nothing", async (_name, table, where, values) => {
    const match = await where();
    const before = await service.from(table).select('*').match(match).single();
    const { data, error } = await carol.client.from(table).update(values).match(match).select();
    expect(error).toBeNull();
    expect(data).toEqual([]);
    expect((await service.from(table).select('*').match(match).single()).data).toEqual(before.data);
  });

  it.each([
    ['their e-mail address', { email: 'otra@example.com' }, '42501', 'permission denied for table profiles'],
    ['their id', { id: '00000000-0000-4000-8000-000000000000' }, '42501', 'permission denied for table profiles'],
    ['a status text over 120 characters', { status_text: 'x'.repeat(121) }, '23514', /violates check constraint/],
    ['a presence of their own making', { presence: 'call' }, '23514', /violates check constraint/],
    ['an unknown appearance', { appearance: 'neon' }, '23514', /violates check constraint/],
  ])('a user cannot set %s on their profile', async (_name, values, code, message) => {
    const { error } = await carol.client.from('profiles').update(values).eq('id', carol.id);
    expect(error).toMatchObject({
      code,
      message: typeof message === 'string' ? message : expect.stringMatching(message),
    });
  });

  it('a user sets the status text, presence and appearance of their own profile', async () => {
    const values = { status_text: 'x'.repeat(120), presence: 'busy', appearance: 'dark' };
    const { data, error } = await carol.client
      .from('profiles')
      .update(values)
      .eq('id', carol.id)
      .select('status_text, presence, appearance');
    expect(error).toBeNull();
    expect(data).toEqual([values]);
  });

  it("no one writes another user's private phone", async () => {
    const { status, error } = await alice.client.from('profile_private').upsert({ id: bob.id, phone: 'robado' });
    expect(status).toBe(403);
    expect(error).toMatchObject({
      code: '42501',
      message: 'new row violates row-level security policy for table "profile_private"',
    });
    expect((await service.from('profile_private').select('phone').eq('id', bob.id).single()).data).toEqual({
      phone: '+56 9 2222 2222',
    });
    const own = await alice.client
      .from('profile_private')
      .upsert({ id: alice.id, phone: '+56 9 3333 3333' })
      .select('phone');
    expect(own).toMatchObject({ error: null, data: [{ phone: '+56 9 3333 3333' }] });
    // Not even a co-member of the same company reads it.
    expect(await carol.client.from('profile_private').select('phone').eq('id', alice.id)).toMatchObject({
      error: null,
      data: [],
    });
  });

  it.each([
    [
      'under another membership',
      async () => ({ membership_id: await membershipOf(orgA, alice), org_id: orgA, user_id: carol.id }),
    ],
    [
      'in the name of another member',
      async () => ({ membership_id: await membershipOf(orgA, alice), org_id: orgA, user_id: alice.id }),
    ],
    [
      'in another company',
      async () => ({ membership_id: await membershipOf(orgA, carol), org_id: orgB, user_id: carol.id }),
    ],
  ])('a member cannot write a work phone %s', async (_name, row) => {
    const { status, error } = await carol.client.from('member_contacts').upsert({ ...(await row()), work_phone: '1' });
    expect(status).toBe(403);
    expect(error).toMatchObject({
      code: '42501',
      message: 'new row violates row-level security policy for table "member_contacts"',
    });
  });

  it('the work phone shows to co-members only when its owner lets it', async () => {
    const mine = await service.from('memberships').select('id').eq('org_id', orgA).eq('user_id', alice.id).single();
    const write = await alice.client
      .from('member_contacts')
      .upsert({ membership_id: mine.data!.id, org_id: orgA, user_id: alice.id, work_phone: '+56 2 1234' });
    expect(write.error).toBeNull();
    await alice.client.from('memberships').update({ show_phone: false }).eq('id', mine.data!.id);
    // Carol holds no members.manage (worker role).
    expect((await carol.client.from('member_contacts').select('work_phone').eq('user_id', alice.id)).data).toEqual([]);
    await alice.client.from('memberships').update({ show_phone: true }).eq('id', mine.data!.id);
    expect((await carol.client.from('member_contacts').select('work_phone').eq('user_id', alice.id)).data).toEqual([
      { work_phone: '+56 2 1234' },
    ]);
  });
});

describe('a suspended member', () => {
  it('keeps their membership row but sees nothing of the company', async () => {
    const dave = await member();
    await join(dave, orgA);
    expect((await dave.client.from('organizations').select('id').eq('id', orgA)).data).toEqual([{ id: orgA }]);
    await service.from('memberships').update({ status: 'suspended' }).eq('user_id', dave.id);
    const rows = await dave.client
      .from('memberships')
      .select('status,org:organizations(*),role:roles(*)')
      .eq('user_id', dave.id);
    expect(rows.data).toEqual([{ status: 'suspended', org: null, role: null }]);
    expect((await dave.client.from('organizations').select('id').eq('id', orgA)).data).toEqual([]);
    expect((await dave.client.from('roles').select('id').eq('org_id', orgA)).data).toEqual([]);
    expect((await dave.client.from('profiles').select('id').eq('id', alice.id)).data).toEqual([]);
    expect(
      (await dave.client.from('memberships').select('id').eq('org_id', orgA).neq('user_id', dave.id)).data,
    ).toEqual([]);
  });
});

describe('identities', () => {
  const now = Math.floor(Date.now() / 1000);
  async function restWith(token: string) {
    const res = await fetch(`${keys.url}/rest/v1/organizations?select=id`, {
      headers: { apikey: keys.anon_key, authorization: `Bearer ${token}` },
    });
    return { status: res.status, body: (await res.json()) as { message?: string } };
  }

  it.each([
    ['signed with another secret', () => sign({ role: 'service_role', exp: now + 600 }, 'otro-secreto')],
    [
      'with an altered payload',
      () => {
        const [h, , s] = keys.anon_key.split('.');
        const p = Buffer.from(JSON.stringify({ role: 'service_role', exp: now + 600 })).toString('base64url');
        return `${h}.${p}.${s}`;
      },
    ],
    [
      'without a signature algorithm',
      () => {
        const enc = (o: object) => Buffer.from(JSON.stringify(o)).toString('base64url');
        return `${enc({ alg: 'none', typ: 'JWT' })}.${enc({ role: 'service_role', exp: now + 600 })}.`;
      },
    ],
    ['with an unknown role', () => sign({ role: 'postgres', exp: now + 600 })],
    ['not a token at all', () => 'basura'],
  ])('a token %s is refused', async (_name, make) => {
    const { status, body } = await restWith(make());
    expect(status).toBe(401);
    expect(body.message).toMatch(/invalid JWT/);
  });

  it('an expired token is refused with "JWT expired"', async () => {
    const { status, body } = await restWith(sign({ role: 'authenticated', sub: alice.id, exp: now - 5 }));
    expect(status).toBe(401);
    expect(body.message).toBe('JWT expired');
  });

  it('a request without any key is refused', async () => {
    const res = await fetch(`${keys.url}/rest/v1/organizations?select=id`);
    expect(res.status).toBe(401);
  });

  it('a valid token of our own is taken at its word', async () => {
    const { status, body } = await restWith(sign({ role: 'authenticated', sub: alice.id, exp: now + 600 }));
    expect(status).toBe(200);
    expect(body).toEqual([{ id: orgA }]);
  });
});
