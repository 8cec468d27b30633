// What the server refuses for the session, onboarding and profile screens, asked with the real client
// as each kind of user.
import { randomUUID } from 'node:crypto';
import { beforeAll, describe, expect, test } from 'vitest';
import { newClient } from '../conformance/support';
import { addMember, requireBackend, inviteToken, tokenHash, makeCompany, makeUser, roleId, service, type TestUser } from './frame-support';

await requireBackend();

describe('row rules and procedures behind the frame', () => {
  let owner: TestUser;
  let member: TestUser;
  let outsider: TestUser;
  let orgId: string;
  let otherOrg: string;

  beforeAll(async () => {
    [owner, member, outsider] = await Promise.all([makeUser('Regla Dueña'), makeUser('Regla Miembro'), makeUser('Regla Ajena')]);
    orgId = await makeCompany(owner, 'Reglas Uno');
    otherOrg = await makeCompany(outsider, 'Reglas Dos');
    await addMember(orgId, member);
  });

  test('a user reads only the companies, memberships and roles of companies they belong to', async () => {
    const { data } = await member.client.from('memberships').select('*, org:organizations(*), role:roles(*)').eq('user_id', member.id);
    expect((data ?? []).map((m) => m.org?.id)).toEqual([orgId]);
    expect((await member.client.from('organizations').select('id').eq('id', otherOrg)).data).toEqual([]);
    expect((await member.client.from('roles').select('id').eq('org_id', otherOrg)).data).toEqual([]);
    expect((await member.client.from('memberships').select('id').eq('org_id', otherOrg)).data).toEqual([]);
  });

  test('private profile data is seen and written only by its user', async () => {
    await member.client.from('profile_private').upsert({ id: member.id, phone: '+56 9 0000 0001', updated_at: new Date().toISOString() });
    expect((await member.client.from('profile_private').select('phone').eq('id', member.id).maybeSingle()).data).toEqual({ phone: '+56 9 0000 0001' });
    expect((await owner.client.from('profile_private').select('phone').eq('id', member.id)).data).toEqual([]);
    const forged = await owner.client.from('profile_private').upsert({ id: member.id, phone: 'robado', updated_at: new Date().toISOString() });
    expect(forged.error?.message ?? '').toMatch(/row-level security|permission denied/);
    const still = (await service().from('profile_private').select('phone').eq('id', member.id).single()).data;
    expect(still).toEqual({ phone: '+56 9 0000 0001' });
  });

  test('a member changes only the show flag and home choice of their own membership', async () => {
    const { data: mine } = await member.client.from('memberships').select('id, role_id, status').eq('user_id', member.id).single();
    const ownerRole = await roleId(orgId, 'owner');
    const attempts = [
      member.client.from('memberships').update({ role_id: ownerRole }).eq('id', mine!.id),
      member.client.from('memberships').update({ status: 'suspended' }).eq('id', mine!.id),
    ];
    for (const attempt of await Promise.all(attempts)) {
      expect(attempt.error).not.toBeNull();
    }
    const { data: ownerRow } = await service().from('memberships').select('id, show_phone').eq('org_id', orgId).eq('user_id', owner.id).single();
    await member.client.from('memberships').update({ show_phone: !ownerRow!.show_phone }).eq('id', ownerRow!.id);
    expect((await service().from('memberships').select('show_phone').eq('id', ownerRow!.id).single()).data?.show_phone).toBe(ownerRow!.show_phone);
    const ok = await member.client.from('memberships').update({ show_phone: true }).eq('id', mine!.id);
    expect(ok.error).toBeNull();
    expect((await service().from('memberships').select('role_id, status, show_phone').eq('id', mine!.id).single()).data)
      .toEqual({ role_id: mine!.role_id, status: mine!.status, show_phone: true });
  });

  test('a user changes only the own profile, and only its own settings', async () => {
    const before = (await service().from('profiles').select('full_name, email').eq('id', owner.id).single()).data;
    const other = await member.client.from('profiles').update({ full_name: 'Suplantada', presence: 'dnd' }).eq('id', owner.id).select();
    expect(other.data ?? []).toEqual([]);
    expect((await service().from('profiles').select('full_name, email').eq('id', owner.id).single()).data).toEqual(before);
    for (const values of [{ email: 'otra@pruebas.kavix.test' }, { id: randomUUID() }]) {
      const { error } = await member.client.from('profiles').update(values).eq('id', member.id);
      expect(error?.message ?? '').toMatch(/permission denied/);
    }
    for (const values of [{ status_text: 'x'.repeat(121) }, { presence: 'call' }, { appearance: 'neon' }]) {
      const { error } = await member.client.from('profiles').update(values).eq('id', member.id);
      expect(error?.message ?? '').toMatch(/violates check constraint/);
    }
    const ok = await member.client.from('profiles').update({ status_text: 'x'.repeat(120), presence: 'busy' }).eq('id', member.id);
    expect(ok.error).toBeNull();
  });

  test('a work contact is written only for one\'s own membership, in its own company', async () => {
    const { data: ownerRow } = await service().from('memberships').select('id').eq('org_id', orgId).eq('user_id', owner.id).single();
    const { data: mine } = await service().from('memberships').select('id').eq('org_id', orgId).eq('user_id', member.id).single();
    const now = new Date().toISOString();
    const forged = await member.client.from('member_contacts').upsert({ membership_id: ownerRow!.id, org_id: orgId, user_id: owner.id, work_phone: '1', updated_at: now });
    expect(forged.error).not.toBeNull();
    const wrongOrg = await member.client.from('member_contacts').upsert({ membership_id: mine!.id, org_id: otherOrg, user_id: member.id, work_phone: '2', updated_at: now });
    expect(wrongOrg.error).not.toBeNull();
    const ok = await member.client.from('member_contacts').upsert({ membership_id: mine!.id, org_id: orgId, user_id: member.id, work_phone: '+56 2 1', updated_at: now });
    expect(ok.error).toBeNull();
  });

  test('a suspended member no longer gets the company, its roles or its people', async () => {
    const user = await makeUser('Regla Suspendida');
    await addMember(orgId, user);
    expect((await user.client.from('organizations').select('id').eq('id', orgId)).data).toHaveLength(1);
    await service().from('memberships').update({ status: 'suspended' }).eq('org_id', orgId).eq('user_id', user.id);
    const { data } = await user.client.from('memberships').select('*, org:organizations(*), role:roles(*)').eq('user_id', user.id);
    expect((data ?? []).filter((m) => m.org && m.role)).toEqual([]);
    expect((await user.client.from('organizations').select('id').eq('id', orgId)).data).toEqual([]);
    expect((await user.client.from('memberships').select('id').eq('org_id', orgId).neq('user_id', user.id)).data).toEqual([]);
  });

  describe('create_organization', () => {
    const args = (over: Record<string, unknown>) => ({
      p_legal_name: 'Empresa SpA', p_trade_name: 'Empresa', p_slug: `empresa-${randomUUID().slice(0, 6)}`, p_tax_id: null,
      p_timezone: 'America/Santiago', p_contact_email: null, p_contact_phone: null, p_country: 'Chile', ...over,
    });

    test.each([
      ['blank names', { p_trade_name: '   ', p_legal_name: '  ' }],
      ['an identifier outside the pattern', { p_slug: 'Mal Slug' }],
    ])('refuses %s with a readable message', async (_name, over) => {
      const { data, error } = await member.client.rpc('create_organization', args(over));
      expect(data).toBeNull();
      expect(error?.message ?? '').toMatch(/[a-záéíóúñ]/i);
    });

    test('refuses a caller without a session', async () => {
      const { error } = await newClient('anon').rpc('create_organization', args({}));
      expect(error).not.toBeNull();
    });

    test('stores trimmed names', async () => {
      const { data: id, error } = await member.client.rpc('create_organization', args({ p_trade_name: '  Espacios  ', p_legal_name: ' Espacios SpA ' }));
      expect(error).toBeNull();
      expect((await service().from('organizations').select('trade_name, legal_name').eq('id', id as string).single()).data)
        .toEqual({ trade_name: 'Espacios', legal_name: 'Espacios SpA' });
    });
  });

  describe('invitations', () => {
    test('my_pending_invitations lists only the caller\'s pending, unexpired invitations', async () => {
      const guest = await makeUser('Regla Invitada');
      const worker = await roleId(orgId, 'worker');
      await inviteToken(orgId, guest.email, worker, owner.id);
      await inviteToken(otherOrg, outsider.email, await roleId(otherOrg, 'worker'), outsider.id);
      const { error } = await service().from('invitations').insert({
        org_id: orgId, email: guest.email, role_id: worker, invited_by: owner.id, token_hash: tokenHash(randomUUID()), status: 'pending',
        expires_at: new Date(Date.now() - 86_400_000).toISOString(),
      });
      expect(error).toBeNull();
      const { data } = await guest.client.rpc('my_pending_invitations');
      expect(data).toEqual([expect.objectContaining({ org_name: 'Reglas Uno', invited_by_name: 'Regla Dueña' })]);
    });

    test('accept_invitation refuses another address, an expired one and an unknown token; accepts one\'s own once', async () => {
      const guest = await makeUser('Regla Acepta');
      const worker = await roleId(orgId, 'worker');
      const foreign = await inviteToken(orgId, outsider.email, worker, owner.id);
      const expired = randomUUID();
      await service().from('invitations').insert({
        org_id: orgId, email: guest.email, role_id: worker, invited_by: owner.id, token_hash: tokenHash(expired), status: 'pending',
        expires_at: new Date(Date.now() - 1000).toISOString(),
      });
      for (const token of [foreign, expired, 'no-existe']) {
        const { data, error } = await guest.client.rpc('accept_invitation', { p_token: token });
        expect(data).toBeNull();
        expect(error?.message ?? '').toMatch(/invitaci/i);
      }
      expect((await newClient('anon').rpc('accept_invitation', { p_token: foreign })).error).not.toBeNull();
      const mine = await inviteToken(orgId, guest.email, worker, owner.id);
      const accepted = await guest.client.rpc('accept_invitation', { p_token: mine });
      expect(accepted).toMatchObject({ data: orgId, error: null });
      const { data: membership } = await service().from('memberships').select('role_id, status').eq('org_id', orgId).eq('user_id', guest.id).single();
      expect(membership).toEqual({ role_id: worker, status: 'active' });
    });
  });

  test('my_sessions lists only the caller\'s own login sessions', async () => {
    const { data } = await member.client.rpc('my_sessions');
    expect((data as unknown[]).length).toBeGreaterThanOrEqual(1);
    const theirs = await owner.client.rpc('my_sessions');
    const ids = new Set((data as { id: string }[]).map((s) => s.id));
    expect((theirs.data as { id: string }[]).some((s) => ids.has(s.id))).toBe(false);
  });
});
