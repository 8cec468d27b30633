// Company administration against the running backend: roles within the rank rules, login sessions
// ended at once, the company's data and settings, and the audit log that only the server writes.
import { beforeAll, describe, expect, it } from 'vitest';
import type { SupabaseClient } from '@supabase/supabase-js';
import { randomBytes, randomUUID } from 'node:crypto';
import { addMembership, newClient, newCompany, signedInUser, type TestUser } from './support';

const ENDED = 'Session from session_id claim in JWT does not exist';
const service = newClient('service');

let owner: TestUser;
let manager: TestUser; // role "Gerente", rank 50: roles, sessions and members, no org.manage, no files.manage
let worker: TestUser; // the system role "Colaborador", rank 40
let senior: TestUser; // role "Jefatura", rank 60
let outsider: TestUser; // owner of another company
let org: string;
let otherOrg: string;
const roles: Record<string, string> = {};
const role = (key: string) => roles[key] ?? '';

async function roleId(key: string, company = org): Promise<string> {
  const { data } = await service.from('roles').select('id').eq('org_id', company).eq('key', key).single();
  return data!.id as string;
}

async function makeRole(name: string, rank: number, keys: string[]): Promise<string> {
  const { data, error } = await service.from('roles').insert({ org_id: org, name, rank }).select('id').single();
  if (error) throw error;
  if (keys.length) {
    const grants = keys.map((k) => ({ role_id: data.id, permission_key: k, org_id: org }));
    const inserted = await service.from('role_permissions').insert(grants);
    if (inserted.error) throw inserted.error;
  }
  return data.id as string;
}

async function giveRole(user: TestUser, role: string) {
  const { error } = await service
    .from('memberships')
    .update({ role_id: role })
    .eq('org_id', org)
    .eq('user_id', user.id);
  if (error) throw error;
}

async function auditOf(action: string, target: string) {
  const { data, error } = await service
    .from('audit_logs')
    .select('actor_id, action, metadata, target_id')
    .eq('org_id', org)
    .eq('action', action)
    .eq('target_id', target)
    .order('id', { ascending: false });
  if (error) throw error;
  return data;
}

const upsert = (client: SupabaseClient, args: Partial<Record<string, unknown>>) =>
  client.rpc('upsert_role', {
    p_org: org,
    p_role: null,
    p_name: 'Rol de prueba',
    p_rank: 20,
    p_permissions: [],
    p_description: null,
    ...args,
  });

beforeAll(async () => {
  [owner, manager, worker, senior, outsider] = await Promise.all([
    signedInUser('adm-owner', service),
    signedInUser('adm-manager', service),
    signedInUser('adm-worker', service),
    signedInUser('adm-senior', service),
    signedInUser('adm-outsider', service),
  ]);
  org = await newCompany(owner, 'adm');
  otherOrg = await newCompany(outsider, 'adm-other');
  roles.manager = await makeRole('Gerente', 50, ['roles.manage', 'sessions.manage', 'members.manage', 'audit.view']);
  roles.senior = await makeRole('Jefatura', 60, []);
  roles.filesKeeper = await makeRole('Archivista', 30, ['files.manage', 'channels.create']);
  roles.spare = await makeRole('Sin uso', 20, []);
  roles.worker = await roleId('worker');
  roles.owner = await roleId('owner');
  await addMembership(service, manager, org, 'worker');
  await addMembership(service, worker, org, 'worker');
  await addMembership(service, senior, org, 'worker');
  await giveRole(manager, roles.manager);
  await giveRole(senior, roles.senior);
});

describe('without a session', () => {
  it.each([
    [
      'upsert_role',
      { p_org: 'org', p_role: null, p_name: 'Nadie', p_rank: 10, p_permissions: [], p_description: null },
    ],
    ['delete_role', { p_role: 'org' }],
    ['org_sessions', { p_org: 'org' }],
    ['revoke_session', { p_org: 'org', p_session: 'org' }],
    ['revoke_member_sessions', { p_org: 'org', p_user: 'org' }],
    ['update_org_settings', { p_org: 'org', p_settings: { invite_domains: [], invite_expiry_days: 14 } }],
  ])('%s is refused', async (fn, args) => {
    const values = Object.fromEntries(Object.entries(args).map(([k, v]) => [k, v === 'org' ? org : v]));
    const { error } = await newClient('anon').rpc(fn, values);
    expect(error?.code).toBe('42501');
  });
});

describe('roles', () => {
  it.each([
    ['a member without roles.manage', () => worker, {}, '42501'],
    ['a rank equal to the own', () => manager, { p_rank: 50 }, '42501'],
    ['editing a higher role', () => manager, { p_role: 'senior', p_name: 'Jefatura', p_rank: 60 }, '42501'],
    ['editing the owner role, even as owner', () => owner, { p_role: 'owner', p_name: 'Dueño', p_rank: 100 }, '42501'],
    ['granting a key the caller lacks', () => manager, { p_permissions: ['files.manage'] }, '42501'],
    [
      'withdrawing a key the caller lacks',
      () => manager,
      { p_role: 'filesKeeper', p_name: 'Archivista', p_rank: 30, p_permissions: ['channels.create'] },
      '42501',
    ],
    ['an unknown key', () => owner, { p_permissions: ['nada.hacer'] }, '22023'],
    ['rank 100', () => owner, { p_rank: 100 }, '22023'],
    ['rank 0', () => owner, { p_rank: 0 }, '22023'],
    ['a one-letter name', () => owner, { p_name: ' x ' }, '22023'],
    ['moving a system role', () => owner, { p_role: 'worker', p_name: 'Colaborador', p_rank: 45 }, '22023'],
    ['a role of another company', () => owner, { p_role: 'other' }, 'P0002'],
  ])('refuses %s', async (_what, who, args, code) => {
    const resolved = { ...args } as Record<string, unknown>;
    // Roles are named by their key in `roles`: the table is built before they exist.
    if (resolved.p_role === 'other') resolved.p_role = await roleId('worker', otherOrg);
    else if (typeof resolved.p_role === 'string') resolved.p_role = roles[resolved.p_role];
    const { error } = await upsert(who().client, resolved);
    expect(error?.code).toBe(code);
  });

  it('lets a manager create below the own rank and keep keys the role already holds', async () => {
    const created = await upsert(manager.client, { p_name: ' Soporte ', p_rank: 49, p_permissions: ['audit.view'] });
    expect(created.error).toBeNull();
    const saved = await service.from('roles').select('name, rank, is_system, key').eq('id', created.data).single();
    expect(saved.data).toEqual({ name: 'Soporte', rank: 49, is_system: false, key: null });

    // files.manage is not the manager's, but it stays as it was.
    const kept = await upsert(manager.client, {
      p_role: roles.filesKeeper,
      p_name: 'Archivo',
      p_rank: 30,
      p_permissions: ['files.manage', 'channels.create', 'audit.view'],
      p_description: 'Guarda los archivos',
    });
    expect(kept.error).toBeNull();
    const grants = await service.from('role_permissions').select('permission_key').eq('role_id', roles.filesKeeper);
    expect(grants.data!.map((g) => g.permission_key).sort()).toEqual(['audit.view', 'channels.create', 'files.manage']);

    const entries = await auditOf('role.saved', role('filesKeeper'));
    expect(entries[0]).toMatchObject({ actor_id: manager.id, metadata: { name: 'Archivo' } });
  });

  it('keeps a system role at its rank while its name and keys change', async () => {
    const { error } = await upsert(owner.client, {
      p_role: roles.worker,
      p_name: 'Colaborador',
      p_rank: 40,
      p_permissions: ['channels.create', 'meetings.create'],
    });
    expect(error).toBeNull();
  });

  it.each([
    ['a member without roles.manage', () => worker, () => roles.spare, '42501'],
    ['a system role', () => owner, () => roles.worker, '42501'],
    ['the owner role', () => owner, () => roles.owner, '42501'],
    ['a higher role', () => manager, () => roles.senior, '42501'],
    ['a role somebody holds', () => owner, () => roles.senior, '55006'],
    ['a role of another company', () => owner, () => 'other', 'P0002'],
  ])('refuses deleting %s', async (_what, who, role, code) => {
    const id = role() === 'other' ? await roleId('guest', otherOrg) : role();
    const { error } = await who().client.rpc('delete_role', { p_role: id });
    expect(error?.code).toBe(code);
  });

  it('deletes an unused lower role and records who did it', async () => {
    const id = await makeRole('Temporal', 15, ['channels.create']);
    expect((await manager.client.rpc('delete_role', { p_role: id })).error).toBeNull();
    expect((await service.from('roles').select('id').eq('id', id)).data).toEqual([]);
    expect(await auditOf('role.deleted', id)).toMatchObject([{ actor_id: manager.id, metadata: { name: 'Temporal' } }]);
  });
});

describe('the audit log', () => {
  it('cannot be written by any client role', async () => {
    const anon = newClient('anon');
    const entry = { org_id: org, action: 'role.saved', metadata: {} };
    for (const client of [owner.client, anon]) {
      expect((await client.from('audit_logs').insert(entry)).error?.code).toBe('42501');
      expect((await client.from('audit_logs').update({ action: 'role.deleted' }).eq('org_id', org)).error?.code).toBe(
        '42501',
      );
      expect((await client.from('audit_logs').delete().eq('org_id', org)).error?.code).toBe('42501');
      const call = await client.rpc('write_audit', { p_org: org, p_action: 'role.saved' });
      expect(call.error?.code).toBe('42501');
    }
    const { count } = await service
      .from('audit_logs')
      .select('id', { count: 'exact', head: true })
      .eq('org_id', org)
      .eq('action', 'role.saved')
      .is('target_id', null);
    expect(count).toBe(0);
  });

  it('is read by holders of audit.view only, and never shows platform entries', async () => {
    const platform = await service
      .from('audit_logs')
      .insert({ org_id: org, action: 'organization.suspended', scope: 'platform', metadata: {} })
      .select('id')
      .single();
    expect(platform.error).toBeNull();
    const seen = await owner.client.from('audit_logs').select('id, scope').eq('org_id', org);
    expect(seen.data!.length).toBeGreaterThan(0);
    expect(seen.data!.some((row) => row.id === platform.data!.id)).toBe(false);
    expect((await worker.client.from('audit_logs').select('id').eq('org_id', org)).data).toEqual([]);
  });
});

describe('company data and settings', () => {
  it.each([
    ['a member without org.manage', () => manager, { trade_name: 'Otra' }, '42501'],
    ['the settings column', () => owner, { settings: { invite_domains: [] } }, '42501'],
    ['a contact e-mail without a domain point', () => owner, { contact_email: 'a@b' }, '23514'],
    ['a trade name over 120 characters', () => owner, { trade_name: 'x'.repeat(121) }, '23514'],
    ['an unknown time zone', () => owner, { timezone: 'Marte/Olympus' }, '22023'],
    ['a logo of another folder', () => owner, { logo_path: `${randomUUID()}/logo-${randomUUID()}.png` }, '22023'],
  ])('refuses an update by %s', async (_what, who, patch, code) => {
    const { error } = await who().client.from('organizations').update(patch).eq('id', org);
    expect(error?.code).toBe(code);
  });

  it('records the changed fields of an update', async () => {
    const patch = { trade_name: 'Andes Prueba', contact_email: 'hola@andes.cl', timezone: 'America/Lima' };
    expect((await owner.client.from('organizations').update(patch).eq('id', org)).error).toBeNull();
    const [entry] = await auditOf('organization.updated', org);
    expect(entry).toMatchObject({
      actor_id: owner.id,
      metadata: { fields: ['contact_email', 'timezone', 'trade_name'] },
    });
  });

  it('stores a new logo of the company folder that only org.manage may upload', async () => {
    const name = `${org}/logo-${randomUUID()}.png`;
    const png = new Blob([Buffer.from([0x89, 0x50, 0x4e, 0x47])], { type: 'image/png' });
    const refused = await manager.client.storage.from('org-logos').upload(name, png, { contentType: 'image/png' });
    expect((refused.error as { status?: number } | null)?.status).toBe(403);
    expect(
      (await owner.client.storage.from('org-logos').upload(name, png, { contentType: 'image/png' })).error,
    ).toBeNull();
    expect((await owner.client.from('organizations').update({ logo_path: name }).eq('id', org)).error).toBeNull();
    const signed = await worker.client.storage.from('org-logos').createSignedUrl(name, 60);
    expect(signed.error).toBeNull();
    // A member without org.manage removes nothing; someone outside cannot even read it.
    await manager.client.storage.from('org-logos').remove([name]);
    const kept = await service.storage.from('org-logos').list(org);
    expect(kept.data!.map((o) => `${org}/${o.name}`)).toContain(name);
    const outside = await outsider.client.storage.from('org-logos').createSignedUrl(name, 60);
    expect(outside.error).toMatchObject({ status: 404, code: 'NoSuchKey' });
  });

  it.each([
    ['a member without org.manage', () => manager, { invite_domains: [], invite_expiry_days: 14 }, '42501'],
    ['a lifetime of 0 days', () => owner, { invite_domains: [], invite_expiry_days: 0 }, '22023'],
    ['a lifetime of 61 days', () => owner, { invite_domains: [], invite_expiry_days: 61 }, '22023'],
    ['a lifetime that is not a number', () => owner, { invite_domains: [], invite_expiry_days: null }, '22023'],
    ['a fractional lifetime', () => owner, { invite_domains: [], invite_expiry_days: 1.5 }, '22023'],
    ['a domain that is no domain', () => owner, { invite_domains: ['no es dominio'], invite_expiry_days: 7 }, '22023'],
  ])('refuses settings from %s', async (_what, who, settings, code) => {
    const { error } = await who().client.rpc('update_org_settings', { p_org: org, p_settings: settings });
    expect(error?.code).toBe(code);
  });

  it('stores the settings cleaned and records the change', async () => {
    const settings = { invite_domains: ['@Andes.cl', 'andes.cl', 'pacifico.com'], invite_expiry_days: 30 };
    expect((await owner.client.rpc('update_org_settings', { p_org: org, p_settings: settings })).error).toBeNull();
    const { data } = await service.from('organizations').select('settings').eq('id', org).single();
    expect(data!.settings).toEqual({ invite_domains: ['andes.cl', 'pacifico.com'], invite_expiry_days: 30 });
    const [entry] = await auditOf('settings.updated', org);
    expect(entry).toMatchObject({ actor_id: owner.id });
  });
  it('are the rules new invitations follow', async () => {
    const settings = { invite_domains: ['reglas.cl'], invite_expiry_days: 3 };
    expect((await owner.client.rpc('update_org_settings', { p_org: org, p_settings: settings })).error).toBeNull();
    const invite = (email: string) =>
      owner.client.rpc('create_invitation', {
        p_org: org,
        p_email: email,
        p_role: role('worker'),
        p_job_title: null,
        p_unit: null,
      });
    expect((await invite('alguien@otra.com')).error?.code).toBe('22023');
    const made = await invite(`nueva-${randomBytes(3).toString('hex')}@reglas.cl`);
    expect(made.error).toBeNull();
    const days = (Date.parse((made.data as { expires_at: string }).expires_at) - Date.now()) / 86_400_000;
    expect(days).toBeGreaterThan(2.9);
    expect(days).toBeLessThan(3.1);
  });
});

describe('login sessions', () => {
  async function secondLogin(prefix: string) {
    const tag = randomBytes(6).toString('hex');
    const email = `${prefix}-${tag}@example.com`;
    const password = `Clave-${tag}-9Az`;
    const created = await service.auth.admin.createUser({ email, password, email_confirm: true });
    if (created.error) throw created.error;
    const login = async () => {
      const client = newClient('anon');
      const signed = await client.auth.signInWithPassword({ email, password });
      if (signed.error) throw signed.error;
      return client;
    };
    const [a, b] = await Promise.all([login(), login()]);
    await addMembership(service, { id: created.data.user!.id }, org, 'guest');
    return { id: created.data.user!.id, a, b };
  }

  const sessionId = async (client: SupabaseClient) => {
    const token = (await client.auth.getSession()).data.session!.access_token;
    return JSON.parse(Buffer.from(token.split('.')[1] ?? '', 'base64url').toString()).session_id as string;
  };

  it.each([
    ['listing without sessions.manage', () => worker, 'org_sessions', () => ({ p_org: org }), '42501'],
    [
      'ending a session of a higher member',
      () => manager,
      'revoke_session',
      async () => ({ p_org: org, p_session: await sessionId(senior.client) }),
      '42501',
    ],
    [
      "ending an equal member's sessions",
      () => manager,
      'revoke_member_sessions',
      async () => ({ p_org: org, p_user: owner.id }),
      '42501',
    ],
    [
      'ending a session without sessions.manage',
      () => worker,
      'revoke_session',
      async () => ({ p_org: org, p_session: await sessionId(manager.client) }),
      '42501',
    ],
    [
      'ending a session of someone outside the company',
      () => owner,
      'revoke_session',
      async () => ({ p_org: org, p_session: await sessionId(outsider.client) }),
      'P0002',
    ],
    [
      'ending the sessions of someone outside the company',
      () => owner,
      'revoke_member_sessions',
      async () => ({ p_org: org, p_user: outsider.id }),
      'P0002',
    ],
  ])('refuses %s', async (_what, who, fn, args, code) => {
    const { error } = await who().client.rpc(fn, await args());
    expect(error?.code).toBe(code);
  });

  it("lists the members' sessions, and ends one at once", async () => {
    const member = await secondLogin('adm-one');
    const [first, second] = [await sessionId(member.a), await sessionId(member.b)];
    const listed = await manager.client.rpc('org_sessions', { p_org: org });
    expect(listed.error).toBeNull();
    const mine = (listed.data as { id: string; user_id: string; created_at: string; last_active: string }[]).filter(
      (s) => s.user_id === member.id,
    );
    expect(mine.map((s) => s.id).sort()).toEqual([first, second].sort());
    expect(mine[0]).toHaveProperty('last_active');
    expect((listed.data as { user_id: string }[]).some((s) => s.user_id === outsider.id)).toBe(false);

    expect((await manager.client.rpc('revoke_session', { p_org: org, p_session: first })).error).toBeNull();
    const refused = await member.a.from('profiles').select('id').eq('id', member.id);
    expect(refused.status).toBe(401);
    expect(refused.error?.message).toBe(ENDED);
    expect((await member.b.from('profiles').select('id').eq('id', member.id)).status).toBe(200);
    expect(await auditOf('session.revoked', member.id)).toMatchObject([{ actor_id: manager.id }]);
  });

  it('ends every session of a lower member and answers how many', async () => {
    const member = await secondLogin('adm-all');
    const ended = await manager.client.rpc('revoke_member_sessions', { p_org: org, p_user: member.id });
    expect(ended.error).toBeNull();
    expect(ended.data).toBe(2);
    for (const client of [member.a, member.b]) {
      expect((await client.from('profiles').select('id').eq('id', member.id)).status).toBe(401);
    }
    expect(await auditOf('sessions.revoked', member.id)).toMatchObject([
      { actor_id: manager.id, metadata: { count: 2 } },
    ]);
  });
});
