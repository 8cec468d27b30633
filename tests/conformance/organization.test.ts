// Managing the people of a company through the server's procedures: each refusal by its code, the
// rank rule, invitations with the company's rules, and the profiles a suspended member keeps visible.
import { beforeAll, describe, expect, it } from 'vitest';
import type { SupabaseClient } from '@supabase/supabase-js';
import { addMembership, newClient, newCompany, signedInUser, type TestUser } from './support';

const service = newClient('service');
const person = (): Promise<TestUser> => signedInUser('org', service);

// Company A: owner (rank 100), director (a rank-100 role that is not the owner's, members.manage),
// lead (rank 50, members.manage), peer (rank 50), worker (40), guest (10), suspended (40, suspended).
// Company B: outsider owns it.
let owner: TestUser, director: TestUser, lead: TestUser, peer: TestUser, worker: TestUser, guest: TestUser;
let suspended: TestUser, outsider: TestUser;
let orgA: string, orgB: string;
const ms = {} as Record<'owner' | 'director' | 'lead' | 'peer' | 'worker' | 'guest' | 'suspended', string>;
const roleIds: Record<string, string> = {};

async function role(org: string, key: string, rank: number, perms: string[]): Promise<string> {
  const made = await service
    .from('roles')
    .insert({ org_id: org, key, name: `Rol ${key}`, rank })
    .select('id')
    .single();
  if (made.error) throw made.error;
  const id = (made.data as { id: string }).id;
  if (perms.length) {
    const given = await service
      .from('role_permissions')
      .insert(perms.map((permission_key) => ({ role_id: id, permission_key, org_id: org })));
    if (given.error) throw given.error;
  }
  return id;
}

async function membershipOf(user: TestUser, org: string): Promise<string> {
  const row = await service.from('memberships').select('id').eq('org_id', org).eq('user_id', user.id).single();
  return (row.data as { id: string }).id;
}

beforeAll(async () => {
  [owner, director, lead, peer, worker, guest, suspended, outsider] = await Promise.all([
    person(),
    person(),
    person(),
    person(),
    person(),
    person(),
    person(),
    person(),
  ]);
  [orgA, orgB] = await Promise.all([newCompany(owner, 'org'), newCompany(outsider, 'org')]);
  roleIds.director = await role(orgA, 'director', 100, ['members.manage']);
  roleIds.lead = await role(orgA, 'lead', 50, ['members.manage']);
  const roles = await service.from('roles').select('id,key').eq('org_id', orgA);
  for (const r of roles.data as { id: string; key: string }[]) roleIds[r.key] = r.id;
  ms.owner = await membershipOf(owner, orgA);
  ms.director = await addMembership(service, director, orgA, 'director');
  ms.lead = await addMembership(service, lead, orgA, 'lead');
  ms.peer = await addMembership(service, peer, orgA, 'lead');
  ms.worker = await addMembership(service, worker, orgA, 'worker');
  ms.guest = await addMembership(service, guest, orgA, 'guest');
  ms.suspended = await addMembership(service, suspended, orgA, 'worker', 'suspended');
});

const users = () => ({ owner, director, lead, peer, worker, guest, suspended, outsider });
type Who = keyof ReturnType<typeof users>;
const as = (who: Who): SupabaseClient => users()[who].client;

async function foreignTitle(): Promise<string> {
  const made = await service.from('job_titles').insert({ org_id: orgB, name: 'Cargo ajeno' }).select('id').single();
  return (made.data as { id: string }).id;
}

describe('profiles of a company', () => {
  it("a suspended member's profile is read by the company's active members and by no one else", async () => {
    const read = (who: Who) => as(who).from('profiles').select('id,full_name').eq('id', suspended.id);
    expect((await read('worker')).data).toEqual([{ id: suspended.id, full_name: '' }]);
    expect((await read('outsider')).data).toEqual([]);
    // A suspended member reads no colleague either.
    expect((await as('suspended').from('profiles').select('id').eq('id', worker.id)).data).toEqual([]);
    expect((await as('suspended').from('profiles').select('id').eq('id', suspended.id)).data).toEqual([
      { id: suspended.id },
    ]);
  });
});

describe('update_member', () => {
  it.each<[string, Who, () => Promise<Record<string, unknown>>, string]>([
    ['without members.manage', 'worker', async () => ({ p_membership: ms.guest, p_status: 'suspended' }), '42501'],
    ['from another company', 'outsider', async () => ({ p_membership: ms.guest, p_status: 'suspended' }), 'P0002'],
    ['on oneself', 'lead', async () => ({ p_membership: ms.lead, p_clear_manager: true }), '42501'],
    ['on the same rank below 100', 'lead', async () => ({ p_membership: ms.peer, p_status: 'suspended' }), '42501'],
    [
      'giving a role of the same rank',
      'lead',
      async () => ({ p_membership: ms.worker, p_role: roleIds.lead }),
      '42501',
    ],
    [
      "giving another company's job title",
      'lead',
      async () => ({ p_membership: ms.worker, p_job_title: await foreignTitle() }),
      '22023',
    ],
    ['naming a manager outside', 'lead', async () => ({ p_membership: ms.worker, p_manager: outsider.id }), '22023'],
    ['reporting to oneself', 'lead', async () => ({ p_membership: ms.worker, p_manager: worker.id }), '22023'],
    ['an unknown status', 'lead', async () => ({ p_membership: ms.worker, p_status: 'gone' }), '22023'],
    ['suspending the last owner', 'director', async () => ({ p_membership: ms.owner, p_status: 'suspended' }), '42501'],
    [
      "taking the last owner's role",
      'director',
      async () => ({ p_membership: ms.owner, p_role: roleIds.worker }),
      '42501',
    ],
  ])('is refused %s', async (_case, who, args, code) => {
    const before = await service.from('memberships').select('*').eq('org_id', orgA).order('id');
    const { error } = await as(who).rpc('update_member', await args());
    expect(error?.code).toBe(code);
    expect(error?.message).toMatch(/[a-záéíóú]/);
    expect((await service.from('memberships').select('*').eq('org_id', orgA).order('id')).data).toEqual(before.data);
  });

  it('changes role, title, unit and manager within the rank rule, keeps what is not named, and audits', async () => {
    const title = await service.from('job_titles').insert({ org_id: orgA, name: 'Analista' }).select('id').single();
    const unit = await service
      .from('org_units')
      .insert({ org_id: orgA, name: 'Ventas', kind: 'team' })
      .select('id')
      .single();
    const titleId = (title.data as { id: string }).id;
    const unitId = (unit.data as { id: string }).id;
    const row = async () =>
      (
        await service
          .from('memberships')
          .select('role_id,job_title_id,primary_unit_id,manager_user_id')
          .eq('id', ms.guest)
          .single()
      ).data;

    const set = await as('lead').rpc('update_member', {
      p_membership: ms.guest,
      p_role: roleIds.worker,
      p_job_title: titleId,
      p_unit: unitId,
      p_manager: lead.id,
    });
    expect(set.error).toBeNull();
    expect(await row()).toEqual({
      role_id: roleIds.worker,
      job_title_id: titleId,
      primary_unit_id: unitId,
      manager_user_id: lead.id,
    });

    // A null role keeps it; the clear flags empty their field; nothing else moves.
    const cleared = await as('lead').rpc('update_member', {
      p_membership: ms.guest,
      p_role: null,
      p_job_title: null,
      p_clear_job_title: true,
    });
    expect(cleared.error).toBeNull();
    expect(await row()).toEqual({
      role_id: roleIds.worker,
      job_title_id: null,
      primary_unit_id: unitId,
      manager_user_id: lead.id,
    });

    const audit = await service
      .from('audit_logs')
      .select('action,actor_id,target_id')
      .eq('org_id', orgA)
      .eq('target_id', ms.guest);
    expect(audit.data).toContainEqual({ action: 'member.updated', actor_id: lead.id, target_id: ms.guest });
    // Back to where it was for the other cases.
    await service.from('memberships').update({ role_id: roleIds.guest }).eq('id', ms.guest);
  });

  it('a suspension takes the company from the member at once; reactivation gives it back; the top rank manages its equal', async () => {
    const sees = async () => (await as('guest').from('organizations').select('id').eq('id', orgA)).data;
    expect(await sees()).toEqual([{ id: orgA }]);
    expect((await as('lead').rpc('update_member', { p_membership: ms.guest, p_status: 'suspended' })).error).toBeNull();
    expect(await sees()).toEqual([]);
    const audit = await service
      .from('audit_logs')
      .select('action,metadata')
      .eq('target_id', ms.guest)
      .eq('metadata->>status', 'suspended');
    expect(audit.data).toEqual([{ action: 'member.updated', metadata: { status: 'suspended', user_id: guest.id } }]);
    expect(
      (await as('guest').from('memberships').select('id').eq('org_id', orgA).neq('user_id', guest.id)).data,
    ).toEqual([]);
    expect((await as('lead').rpc('update_member', { p_membership: ms.guest, p_status: 'active' })).error).toBeNull();
    expect(await sees()).toEqual([{ id: orgA }]);

    // Rank 100 may act on rank 100 (the owner stays, so the company keeps one).
    expect(
      (await as('owner').rpc('update_member', { p_membership: ms.director, p_status: 'suspended' })).error,
    ).toBeNull();
    expect(
      (await as('owner').rpc('update_member', { p_membership: ms.director, p_status: 'active' })).error,
    ).toBeNull();
  });
});

describe('remove_member', () => {
  it.each<[string, Who, () => string, string]>([
    ['without members.manage', 'worker', () => ms.guest, '42501'],
    ['from another company', 'outsider', () => ms.guest, 'P0002'],
    ['on the same rank below 100', 'lead', () => ms.peer, '42501'],
    ['on the last owner', 'director', () => ms.owner, '42501'],
  ])('is refused %s', async (_case, who, target, code) => {
    const { error } = await as(who).rpc('remove_member', { p_membership: target() });
    expect(error?.code).toBe(code);
    expect((await service.from('memberships').select('id').eq('id', target())).data).toHaveLength(1);
  });

  it('takes the member out of the company and its units, and leaves the reports without that manager', async () => {
    const leaver = await person();
    const membership = await addMembership(service, leaver, orgA, 'guest');
    const unit = await service
      .from('org_units')
      .insert({ org_id: orgA, name: 'Bodega', kind: 'team' })
      .select('id')
      .single();
    const unitId = (unit.data as { id: string }).id;
    await service.from('org_unit_members').insert({ unit_id: unitId, user_id: leaver.id, org_id: orgA });
    await service.from('memberships').update({ manager_user_id: leaver.id }).eq('id', ms.suspended);

    expect((await as('lead').rpc('remove_member', { p_membership: membership })).error).toBeNull();
    expect((await service.from('memberships').select('id').eq('id', membership)).data).toEqual([]);
    expect((await service.from('org_unit_members').select('user_id').eq('unit_id', unitId)).data).toEqual([]);
    expect((await service.from('memberships').select('manager_user_id').eq('id', ms.suspended).single()).data).toEqual({
      manager_user_id: null,
    });
    expect((await leaver.client.from('organizations').select('id').eq('id', orgA)).data).toEqual([]);
  });
});

describe('invitations', () => {
  const invite = (who: Who, email: string, roleKey = 'worker', extra: Record<string, unknown> = {}) =>
    as(who).rpc('create_invitation', { p_org: orgA, p_email: email, p_role: roleIds[roleKey], ...extra });
  const fresh = () => `inv-${Math.random().toString(36).slice(2, 10)}@example.com`;

  it.each<[string, Who, () => string, string, string]>([
    ['without members.manage', 'worker', fresh, 'guest', '42501'],
    ['from another company', 'outsider', fresh, 'guest', 'P0002'],
    ["with the owner's role", 'owner', fresh, 'owner', '42501'],
    ["with the inviter's own rank", 'lead', fresh, 'lead', '42501'],
    ['to an address without a domain', 'lead', () => 'nadie@', 'guest', '22023'],
    ['to a member of the company', 'lead', () => worker.email, 'guest', '23505'],
  ])('is refused %s', async (_case, who, email, roleKey, code) => {
    const { data, error } = await invite(who, email(), roleKey);
    expect(data).toBeNull();
    expect(error?.code).toBe(code);
  });

  it('applies the allowed domains and lifetime, shows the link once, and the invitee joins with it', async () => {
    await service
      .from('organizations')
      .update({ settings: { invite_domains: ['example.com'], invite_expiry_days: 3 } })
      .eq('id', orgA);
    const outside = await invite('lead', 'ana@otra.cl');
    expect(outside.error?.code).toBe('22023');
    expect(outside.error?.message).toContain('example.com');

    const invitee = await person();
    const made = await invite('lead', `  ${invitee.email.toUpperCase()} `);
    expect(made.error).toBeNull();
    const inv = made.data as { id: string; email: string; token: string; expires_at: string };
    expect(inv.email).toBe(invitee.email);
    expect(inv.token).toMatch(/^[0-9a-f]{64}$/);
    const days = (new Date(inv.expires_at).getTime() - Date.now()) / 86_400_000;
    expect(days).toBeGreaterThan(2.9);
    expect(days).toBeLessThan(3.1);

    // Listed for managers without its secret; a second one for the same address waits for a revoke.
    const listed = await as('lead').from('invitations').select('id,email,status,role:roles(name)').eq('id', inv.id);
    expect(listed.data).toEqual([
      { id: inv.id, email: invitee.email, status: 'pending', role: { name: 'Colaborador' } },
    ]);
    expect((await as('lead').from('invitations').select('token_hash').eq('id', inv.id)).error?.code).toBe('42501');
    expect((await as('worker').from('invitations').select('id').eq('id', inv.id)).data).toEqual([]);
    expect((await invite('lead', invitee.email)).error?.code).toBe('23505');

    const joined = await invitee.client.rpc('accept_invitation', { p_token: inv.token });
    expect(joined.error).toBeNull();
    expect(joined.data).toBe(orgA);
    const audit = await service.from('audit_logs').select('action').eq('target_id', inv.id);
    expect(audit.data).toEqual([{ action: 'invitation.created' }]);
    await service
      .from('organizations')
      .update({ settings: { invite_domains: [], invite_expiry_days: 14 } })
      .eq('id', orgA);
  });

  it('a revoked link stops working; revoking is refused by code to those who may not', async () => {
    const invitee = await person();
    const made = await invite('lead', invitee.email);
    const inv = made.data as { id: string; token: string };

    for (const [who, code] of [
      ['worker', '42501'],
      ['outsider', 'P0002'],
    ] as [Who, string][]) {
      expect((await as(who).rpc('revoke_invitation', { p_invitation: inv.id })).error?.code).toBe(code);
    }
    expect((await as('lead').rpc('revoke_invitation', { p_invitation: inv.id })).error).toBeNull();
    expect((await as('lead').rpc('revoke_invitation', { p_invitation: inv.id })).error?.code).toBe('22023');
    const accepted = await invitee.client.rpc('accept_invitation', { p_token: inv.token });
    expect(accepted.error?.code).toBe('22023');
    expect((await service.from('audit_logs').select('action').eq('target_id', inv.id).order('id')).data).toEqual([
      { action: 'invitation.created' },
      { action: 'invitation.revoked' },
    ]);
  });
});

describe('without a session', () => {
  it.each([
    ['update_member', () => ({ p_membership: ms.guest, p_status: 'suspended' })],
    ['remove_member', () => ({ p_membership: ms.guest })],
    ['create_invitation', () => ({ p_org: orgA, p_email: 'x@example.com', p_role: roleIds.guest })],
    ['revoke_invitation', () => ({ p_invitation: ms.guest })],
  ])('%s is refused', async (name, args) => {
    const { error } = await newClient('anon').rpc(name, args());
    expect(error?.code).toBe('42501');
  });
});
