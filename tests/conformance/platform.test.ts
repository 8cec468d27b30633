// The platform console's backend: every platform procedure, table and the account function refuse
// anyone who is not a platform administrator; plans cap active members whoever activates one; a
// suspended company keeps its members out of its data and tells them live; temporary passwords
// hold an account to the password change and are never stored or logged in the clear.
import { afterAll, describe, expect, it } from 'vitest';
import { FunctionsHttpError, type SupabaseClient } from '@supabase/supabase-js';
import { createHash, randomBytes } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { addMembership, clusterHome, clusterSql, newClient, newCompany, signedInUser, type TestUser } from './support';
import { closeAll, roundTrip, subscribed, waitFor } from './realtime-support';

const service = newClient('service');
const ZERO = '00000000-0000-4000-8000-000000000000';

// A new platform administrator of its own, so that nothing here changes the demo administrator.
async function newAdmin(): Promise<TestUser> {
  const admin = await signedInUser('platadmin', service);
  const { error } = await service.from('platform_admins').insert({ user_id: admin.id });
  if (error) throw error;
  return admin;
}

async function functionError(answer: { error: unknown }): Promise<{ status: number; text: unknown }> {
  const error = answer.error as FunctionsHttpError;
  expect(error).toBeInstanceOf(FunctionsHttpError);
  const response = error.context as Response;
  return { status: response.status, text: ((await response.json()) as { error?: unknown }).error };
}

describe('a caller who is not a platform administrator', () => {
  let outsider: TestUser;
  let org: string;
  const ready = (async () => {
    outsider = await signedInUser('platout', service);
    org = await newCompany(outsider, 'platout');
  })();

  it.each([
    ['platform_overview', () => ({})],
    ['platform_orgs', () => ({ p_search: '' })],
    ['platform_set_org_status', () => ({ p_org: org, p_status: 'suspended', p_reason: 'x' })],
    ['platform_set_org_plan', () => ({ p_org: org, p_plan: '00000000-0000-4000-8000-0000000000a3' })],
    [
      'platform_update_plan',
      () => ({ p_plan: '00000000-0000-4000-8000-0000000000a1', p_name: 'Nada', p_max_members: 1 }),
    ],
    ['platform_org_roles', () => ({ p_org: org })],
    ['platform_users', () => ({ p_search: 'kavix' })],
    ['platform_revoke_user_sessions', () => ({ p_user: outsider.id })],
    ['platform_admin_list', () => ({})],
    ['platform_add_admin', () => ({ p_email: outsider.email })],
    ['platform_remove_admin', () => ({ p_user: outsider.id })],
    ['platform_set_access_request', () => ({ p_id: ZERO, p_status: 'converted' })],
    ['platform_add_created_member', () => ({ p_user: outsider.id, p_org: org, p_role: ZERO })],
  ])('is refused by %s with 42501', async (name, args) => {
    await ready;
    const { error, status } = await outsider.client.rpc(name, args());
    expect(status).toBe(403);
    expect(error).toMatchObject({ code: '42501' });
    expect(error!.message).toContain('permission denied');
  });

  it('reads nothing of the platform tables, and platform audit entries of its own company stay hidden', async () => {
    await ready;
    const admin = await newAdmin();
    await admin.client.rpc('platform_set_org_plan', { p_org: org, p_plan: '00000000-0000-4000-8000-0000000000a2' });
    for (const table of ['plans', 'access_requests', 'usage_alerts', 'video_settings', 'storage_settings']) {
      const { data, error } = await outsider.client.from(table).select('*');
      expect([table, error]).toEqual([table, null]);
      expect([table, data]).toEqual([table, []]);
    }
    // The owner reads the company's audit log, but not the platform's entry about the company.
    const own = await outsider.client.from('audit_logs').select('action,scope').eq('org_id', org);
    expect(own.error).toBeNull();
    expect(own.data!.filter((e) => e.scope === 'platform')).toEqual([]);
    const seen = await admin.client.from('audit_logs').select('action').eq('org_id', org).eq('scope', 'platform');
    expect(seen.data).toEqual([{ action: 'platform.org_plan' }]);
  });

  it.each([
    ['video_settings', { monthly_minutes_budget: 10 }],
    ['storage_settings', { org_quota_bytes: 10 }],
  ])('cannot change %s: refused with 42501, not an update of no rows', async (table, values) => {
    await ready;
    const { error, status } = await outsider.client.from(table).update(values).eq('id', true);
    expect(status).toBe(403);
    expect(error).toMatchObject({ code: '42501' });
  });

  it.each([
    ['plans', () => outsider.client.from('plans').update({ max_members: 1 }).eq('name', 'Inicial')],
    ['access_requests', () => outsider.client.from('access_requests').insert({ full_name: 'X', email: 'x@y.z' })],
    ['platform_admins', () => outsider.client.from('platform_admins').insert({ user_id: outsider.id })],
  ])('cannot write %s directly (42501)', async (_table, write) => {
    await ready;
    const { error } = await write();
    expect(error).toMatchObject({ code: '42501' });
  });

  it('is refused by platform-create-user, with or without a session', async () => {
    await ready;
    const body = { full_name: 'Nadie Nuevo', email: `nadie-${randomBytes(4).toString('hex')}@example.com` };
    expect(await functionError(await outsider.client.functions.invoke('platform-create-user', { body }))).toEqual({
      status: 403,
      text: 'Sólo el equipo de la plataforma puede crear cuentas.',
    });
    expect(
      (await functionError(await newClient('anon').functions.invoke('platform-create-user', { body }))).status,
    ).toBe(401);
    const made = await service.from('profiles').select('id').eq('email', body.email);
    expect(made.data).toEqual([]);
  });
});

describe('platform administrators', () => {
  it('cannot remove the last administrator, but may remove one of several', async () => {
    const a = await newAdmin();
    const b = await newAdmin();
    expect((await a.client.rpc('platform_remove_admin', { p_user: b.id })).error).toBeNull();
    const list = (await a.client.rpc('platform_admin_list')).data as { user_id: string }[];
    expect(list.map((x) => x.user_id)).not.toContain(b.id);
    // As if `a` were the only one left: the others are removed in a transaction that is rolled back.
    const out = clusterSql(`
      begin;
      delete from public.platform_admins where user_id <> '${a.id}';
      set local role authenticated;
      select set_config('request.jwt.claims', '{"sub":"${a.id}","role":"authenticated"}', true);
      do $$ begin
        perform public.platform_remove_admin('${a.id}');
        perform set_config('kavix.outcome', 'removed', true);
      exception when others then
        perform set_config('kavix.outcome', sqlstate || ' ' || sqlerrm, true);
      end $$;
      select 'outcome: ' || current_setting('kavix.outcome');
      rollback;`);
    expect(out).toContain('outcome: P0001 Debe quedar al menos un superadministrador.');
    expect((await a.client.rpc('platform_admin_list')).data).toContainEqual(expect.objectContaining({ user_id: a.id }));
  });

  it('appoints only verified accounts, by e-mail in any case', async () => {
    const admin = await newAdmin();
    const unverified = `sinverificar-${randomBytes(4).toString('hex')}@example.com`;
    await service.auth.admin.createUser({ email: unverified, password: `Clave-${randomBytes(6).toString('hex')}-9Az` });
    clusterSql(`update auth.users set email_confirmed_at = null where email = '${unverified}'`);
    const refused = await admin.client.rpc('platform_add_admin', { p_email: unverified });
    expect(refused.error).toMatchObject({
      code: 'P0001',
      message: 'Sólo se puede nombrar a cuentas con correo verificado.',
    });
    const unknown = await admin.client.rpc('platform_add_admin', { p_email: 'nadie@nunca.example' });
    expect(unknown.error).toMatchObject({ code: 'P0002' });

    const other = await signedInUser('platnext', service);
    expect((await admin.client.rpc('platform_add_admin', { p_email: other.email.toUpperCase() })).error).toBeNull();
    const audit = await admin.client
      .from('audit_logs')
      .select('action,metadata')
      .eq('scope', 'platform')
      .eq('target_id', other.id);
    expect(audit.data).toEqual([{ action: 'platform.admin_added', metadata: { email: other.email } }]);
  });
});

describe('accounts made by platform-create-user', () => {
  it('hold the account to the password change; the temporary password is neither stored nor logged in the clear', async () => {
    const admin = await newAdmin();
    const owner = await signedInUser('platcorp', service);
    const org = await newCompany(owner, 'platcorp');
    const roles = (await admin.client.rpc('platform_org_roles', { p_org: org })).data as { id: string; key: string }[];
    expect(roles.map((r) => r.key)).toEqual(['owner', 'worker', 'guest']);
    const email = `Nueva-${randomBytes(4).toString('hex')}@Example.com`;
    const made = await admin.client.functions.invoke('platform-create-user', {
      body: { full_name: '  Nueva Persona ', email: ` ${email} `, org_id: org, role_id: roles[1]!.id },
    });
    expect(made.error).toBeNull();
    const account = made.data as { email: string; temp_password: string; member_error: string | null };
    expect(account).toEqual({ email: email.toLowerCase(), temp_password: expect.any(String), member_error: null });
    expect(account.temp_password).toMatch(/^(?=.*[a-z])(?=.*[A-Z])(?=.*\d).{10,}$/);

    const again = await admin.client.functions.invoke('platform-create-user', { body: { full_name: 'Otra', email } });
    expect(await functionError(again)).toEqual({ status: 409, text: 'Ya existe una cuenta con este correo.' });

    const user = newClient('anon');
    const signed = await user.auth.signInWithPassword({ email: account.email, password: account.temp_password });
    expect(signed.error).toBeNull();
    expect(signed.data.user!.user_metadata).toMatchObject({ must_change_password: true, full_name: 'Nueva Persona' });
    // Until the change, only auth answers.
    const held = await user.from('memberships').select('org_id');
    expect(held.status).toBe(403);
    expect(held.error).toMatchObject({ message: 'Debes cambiar tu contraseña temporal antes de continuar.' });
    const heldFn = await user.functions.invoke('livekit-token', { body: {} });
    expect((await functionError(heldFn)).status).toBe(403);

    const changed = await user.auth.updateUser({ password: 'Elegida-2027-Az', data: { must_change_password: false } });
    expect(changed.error).toBeNull();
    expect((await user.auth.refreshSession()).error).toBeNull();
    const mine = await user.from('memberships').select('org_id,status').eq('user_id', signed.data.user!.id);
    expect(mine.data).toEqual([{ org_id: org, status: 'active' }]);

    const stored = clusterSql(`select encrypted_password from auth.users where lower(email) = lower('${email}')`);
    expect(stored).not.toContain(account.temp_password);
    const logs = [
      readFileSync(join(clusterHome(), 'postgres.log'), 'utf8'),
      readFileSync(new URL('../../build/test-results/backend.log', import.meta.url), 'utf8'),
    ];
    for (const log of logs) expect(log).not.toContain(account.temp_password);
    const audit = await admin.client.from('audit_logs').select('metadata').eq('scope', 'platform');
    expect(JSON.stringify(audit.data)).not.toContain(account.temp_password);
  });

  it('reports a membership the plan refuses, while the account is made', async () => {
    const admin = await newAdmin();
    const owner = await signedInUser('platfull', service);
    const org = await newCompany(owner, 'platfull');
    const plan = await service
      .from('plans')
      .insert({ name: `Uno ${randomBytes(3).toString('hex')}`, max_members: 1 })
      .select('id')
      .single();
    expect((await admin.client.rpc('platform_set_org_plan', { p_org: org, p_plan: plan.data!.id })).error).toBeNull();
    const roles = (await admin.client.rpc('platform_org_roles', { p_org: org })).data as { id: string }[];
    const email = `lleno-${randomBytes(4).toString('hex')}@example.com`;
    const made = await admin.client.functions.invoke('platform-create-user', {
      body: { full_name: 'Sin Cupo', email, org_id: org, role_id: roles[2]!.id },
    });
    expect(made.data).toMatchObject({ email, member_error: expect.stringContaining('máximo de su plan') });
    const profile = await service.from('profiles').select('id').eq('email', email);
    expect(profile.data).toHaveLength(1);
  });
});

describe('plans', () => {
  async function companyOnPlan(max: number) {
    const owner = await signedInUser('platcap', service);
    const org = await newCompany(owner, 'platcap');
    const plan = await service
      .from('plans')
      .insert({ name: `Tope ${randomBytes(3).toString('hex')}`, max_members: max })
      .select('id')
      .single();
    await service.from('organizations').update({ plan_id: plan.data!.id }).eq('id', org);
    return { owner, org, plan: plan.data!.id as string };
  }

  it('cap active members at acceptance and at reactivation, whoever activates', async () => {
    const { org } = await companyOnPlan(2);
    const second = await signedInUser('platcap2', service);
    const third = await signedInUser('platcap3', service);
    await addMembership(service, second, org);
    const suspended = await addMembership(service, third, org, 'worker', 'suspended');

    // Reactivation is refused while two are active.
    const reactivate = await service.from('memberships').update({ status: 'active' }).eq('id', suspended);
    expect(reactivate.error).toMatchObject({ code: 'P0001' });
    expect(reactivate.error!.message).toMatch(/^La empresa ya tiene 2 personas activas, el máximo de su plan/);

    // So is accepting an invitation.
    await service.from('memberships').delete().eq('id', suspended);
    const token = randomBytes(16).toString('hex');
    const role = await service.from('roles').select('id').eq('org_id', org).eq('key', 'worker').single();
    await service.from('invitations').insert({
      org_id: org,
      email: third.email,
      role_id: role.data!.id,
      token_hash: createHash('sha256').update(token).digest('hex'),
    });
    const accepted = await third.client.rpc('accept_invitation', { p_token: token });
    expect(accepted.error).toMatchObject({ code: 'P0001' });
    expect(accepted.error!.message).toContain('máximo de su plan');
    const rows = await service.from('memberships').select('user_id').eq('org_id', org).eq('status', 'active');
    expect(rows.data).toHaveLength(2);
  });

  it('are edited by administrators within their rules', async () => {
    const admin = await newAdmin();
    const { plan } = await companyOnPlan(3);
    expect(
      (await admin.client.rpc('platform_update_plan', { p_plan: plan, p_name: ' Pyme ', p_max_members: null })).error,
    ).toBeNull();
    const read = await admin.client.from('plans').select('name,max_members').eq('id', plan).single();
    expect(read.data).toEqual({ name: 'Pyme', max_members: null });
    const zero = await admin.client.rpc('platform_update_plan', { p_plan: plan, p_name: 'Pyme', p_max_members: 0 });
    expect(zero.error).toMatchObject({ code: '22023' });
    const blank = await admin.client.rpc('platform_update_plan', { p_plan: plan, p_name: '  ', p_max_members: 5 });
    expect(blank.error).toMatchObject({ code: '22023' });
  });
});

describe('a suspended company', () => {
  const open: SupabaseClient[] = [];
  afterAll(async () => closeAll(...open));

  it('keeps its members out of its data, shows them the reason live, and comes back when reactivated', async () => {
    const admin = await newAdmin();
    const owner = await signedInUser('platsusp', service);
    const org = await newCompany(owner, 'platsusp');
    const member = await signedInUser('platsuspm', service);
    await addMembership(service, member, org);
    open.push(member.client);

    await member.client.realtime.setAuth();
    const events: unknown[] = [];
    const channel = member.client
      .channel(`me:${member.id}`)
      .on(
        'postgres_changes',
        { event: '*', schema: 'public', table: 'memberships', filter: `user_id=eq.${member.id}` },
        (p) => events.push(p),
      );
    await subscribed(channel);

    const reason = 'Falta de pago «marzo»';
    expect(
      (await admin.client.rpc('platform_set_org_status', { p_org: org, p_status: 'suspended', p_reason: reason }))
        .error,
    ).toBeNull();
    await waitFor(() => events.length > 0);

    const mine = await member.client
      .from('memberships')
      .select('status,org:organizations(status,suspended_reason),role:roles(key)')
      .eq('user_id', member.id);
    expect(mine.data).toEqual([
      { status: 'active', org: { status: 'suspended', suspended_reason: reason }, role: { key: 'worker' } },
    ]);
    // The company's data: its other members and roles are out of reach.
    const others = await member.client.from('memberships').select('user_id').eq('org_id', org);
    expect(others.data).toEqual([{ user_id: member.id }]);
    const roles = await member.client.from('roles').select('key').eq('org_id', org);
    expect(roles.data).toEqual([{ key: 'worker' }]);

    const audit = await admin.client
      .from('audit_logs')
      .select('action,metadata')
      .eq('org_id', org)
      .eq('scope', 'platform');
    expect(audit.data).toEqual([{ action: 'platform.org_suspended', metadata: { reason } }]);

    const empty = await admin.client.rpc('platform_set_org_status', {
      p_org: org,
      p_status: 'suspended',
      p_reason: '   ',
    });
    expect(empty.error).toMatchObject({ code: '22023' });

    expect(
      (await admin.client.rpc('platform_set_org_status', { p_org: org, p_status: 'active', p_reason: null })).error,
    ).toBeNull();
    const back = await member.client.from('roles').select('key').eq('org_id', org);
    expect(back.data!.map((r) => r.key).sort()).toEqual(['guest', 'owner', 'worker']);
    const listed = (await admin.client.rpc('platform_orgs', { p_search: org.slice(0, 8).toUpperCase() })).data as {
      id: string;
      status: string;
      suspended_reason: string | null;
      members: number;
    }[];
    expect(listed.find((c) => c.id === org)).toMatchObject({ status: 'active', suspended_reason: null, members: 2 });
  });
});

describe('the operators', () => {
  it("end an account's sessions, whose tokens are refused at once", async () => {
    const admin = await newAdmin();
    const user = await signedInUser('platrevoke', service);
    expect((await user.client.from('profiles').select('id').eq('id', user.id)).data).toHaveLength(1);
    const found = (await admin.client.rpc('platform_users', { p_search: ` ${user.email.toUpperCase()} ` })).data as {
      id: string;
      sessions: number;
      orgs: unknown[];
    }[];
    expect(found).toEqual([expect.objectContaining({ id: user.id, sessions: 1, orgs: [] })]);
    const ended = await admin.client.rpc('platform_revoke_user_sessions', { p_user: user.id });
    expect(ended).toMatchObject({ error: null, data: 1 });
    const after = await user.client.from('profiles').select('id').eq('id', user.id);
    expect(after.status).toBe(401);
  });

  it.each([
    ['video_settings', { monthly_minutes_budget: 6000 }, 'video_budget_free'],
    ['video_settings', { monthly_gb_budget: 51 }, 'video_budget_free'],
    ['storage_settings', { total_budget_bytes: 2 * 1073741824 }, 'storage_budget_free'],
    ['storage_settings', { monthly_egress_budget_bytes: 6 * 1073741824 }, 'storage_budget_free'],
    ['storage_settings', { max_file_bytes: 60 * 1048576 }, 'storage_budget_free'],
  ])('are refused a %s budget above the free plan (%o) with its marker', async (table, values, marker) => {
    const admin = await newAdmin();
    const { error } = await admin.client.from(table).update(values).eq('id', true);
    expect(error).toMatchObject({ code: '22023' });
    expect(error!.message).toContain(marker);
  });

  it('move access requests through their statuses, and read the overview', async () => {
    const admin = await newAdmin();
    const req = await service
      .from('access_requests')
      .insert({ full_name: 'Web Form', email: `web-${randomBytes(3).toString('hex')}@example.com`, kind: 'contact' })
      .select('id,email')
      .single();
    expect(
      (await admin.client.rpc('platform_set_access_request', { p_id: req.data!.id, p_status: 'contacted' })).error,
    ).toBeNull();
    const read = await admin.client.from('access_requests').select('status').eq('id', req.data!.id).single();
    expect(read.data).toEqual({ status: 'contacted' });
    const bad = await admin.client.rpc('platform_set_access_request', { p_id: req.data!.id, p_status: 'gone' });
    expect(bad.error).toMatchObject({ code: '22023' });

    const { data } = await admin.client.rpc('platform_overview');
    expect(data).toMatchObject({
      orgs_active: expect.any(Number),
      users: expect.any(Number),
      video: { provider: 'livekit_cloud', minutes_budget: expect.any(Number) },
      storage: { budget: expect.any(Number), egress_budget: 5368709120 },
      alerts: expect.any(Array),
    });
  });
});

describe('changes of the platform tables', () => {
  const open: SupabaseClient[] = [];
  afterAll(async () => closeAll(...open));

  it('reach platform administrators only', async () => {
    const admin = await newAdmin();
    const outsider = await signedInUser('platrt', service);
    open.push(admin.client, outsider.client);
    const email = `rt-${randomBytes(4).toString('hex')}@example.com`;
    const seen = new Map<string, unknown[]>();
    for (const [who, client] of [
      ['admin', admin.client],
      ['outsider', outsider.client],
    ] as const) {
      await client.realtime.setAuth();
      const got: unknown[] = [];
      seen.set(who, got);
      await subscribed(
        client
          .channel(`requests-${who}-${email}`)
          .on('postgres_changes', { event: 'INSERT', schema: 'public', table: 'access_requests' }, (p) => {
            if ((p.new as { email?: string }).email === email) got.push(p);
          }),
      );
    }
    await service.from('access_requests').insert({ full_name: 'Tiempo Real', email });
    await waitFor(() => seen.get('admin')!.length > 0);
    await roundTrip(outsider.client);
    expect(seen.get('outsider')).toEqual([]);
  });

  it('announce a new access request to administrators who work in a company, in that company', async () => {
    const admin = await newAdmin();
    const org = await newCompany(admin, 'platnotif');
    const email = `aviso-${randomBytes(4).toString('hex')}@example.com`;
    await service.from('access_requests').insert({ full_name: 'Aviso Nuevo', email, company: 'Viña Sur' });
    const { data } = await admin.client
      .from('notifications')
      .select('org_id,kind,title,body,link')
      .eq('kind', 'access_request')
      .eq('body', 'Aviso Nuevo · Viña Sur');
    expect(data).toEqual([
      {
        org_id: org,
        kind: 'access_request',
        title: 'Nueva solicitud de acceso',
        body: 'Aviso Nuevo · Viña Sur',
        link: { admin: 'requests' },
      },
    ]);
  });
});
