// Company administration in the browser: roles given live, the rank rule held by the server, every
// change in the audit log with its actor, login sessions ended at once, and a new logo.
import { describe, expect, test } from 'vitest';
import type { Page } from 'playwright-core';
import {
  addMember,
  inviteToken,
  makeCompany,
  makeUser,
  rail,
  requireBackend,
  roleId,
  service,
  signIn,
  type TestUser,
  usePages,
} from './frame-support';

await requireBackend();

const { newPage, url } = usePages();

async function open(user: TestUser, path: string): Promise<Page> {
  const page = await newPage();
  await signIn(page, url(), user, path);
  await rail(page).waitFor();
  return page;
}

const toast = (page: Page, text: string) => page.getByRole('status').filter({ hasText: text }).waitFor();

async function moreMenuHasAdmin(page: Page): Promise<boolean> {
  await rail(page).getByRole('button', { name: 'Más' }).click();
  const menu = page.getByRole('dialog', { name: 'Más' });
  await menu.getByText('Mi perfil').waitFor();
  const shown = await menu.getByText('Administración').isVisible();
  await page.keyboard.press('Escape');
  return shown;
}

// As the person dialog's role change lands on the membership.
async function giveRole(org: string, user: TestUser, role: string): Promise<void> {
  const { error } = await service()
    .from('memberships')
    .update({ role_id: role })
    .eq('org_id', org)
    .eq('user_id', user.id);
  if (error) throw new Error(`give role: ${error.message}`);
}

async function makeRole(org: string, name: string, rank: number, keys: string[]): Promise<string> {
  const { data, error } = await service().from('roles').insert({ org_id: org, name, rank }).select('id').single();
  if (error) throw new Error(`role: ${error.message}`);
  const id = (data as { id: string }).id;
  if (keys.length) {
    const grants = keys.map((k) => ({ role_id: id, permission_key: k, org_id: org }));
    const { error: e } = await service().from('role_permissions').insert(grants);
    if (e) throw new Error(`grants: ${e.message}`);
  }
  return id;
}

// The audit table's rows as "actor | action | detail".
async function auditRows(page: Page): Promise<string[]> {
  const rows = page.locator('table tbody tr');
  const count = await rows.count();
  const out: string[] = [];
  for (let i = 0; i < count; i++) {
    const cells = await rows.nth(i).locator('td').allTextContents();
    out.push(cells.slice(1).join(' | '));
  }
  return out;
}

describe('company administration', () => {
  test('a new role with some keys, given to a member, changes their menu live; the change is audited', async () => {
    const owner = await makeUser('Olga Dueña');
    const member = await makeUser('Mario Miembro');
    const org = await makeCompany(owner, 'Roles Vivos');
    await addMember(org, member);

    const memberPage = await open(member, '/');
    const scripts: string[] = [];
    memberPage.on('request', (r) => scripts.push(new URL(r.url()).pathname));
    expect(await moreMenuHasAdmin(memberPage)).toBe(false);

    const ownerPage = await open(owner, '/admin/roles');
    await ownerPage.getByRole('button', { name: 'Nuevo rol' }).click();
    const editor = ownerPage.getByRole('dialog', { name: 'Nuevo rol' });
    await editor.getByLabel('Nombre').fill('Auditores');
    await editor.getByLabel('Ver el registro de auditoría').check();
    await editor.getByLabel('Ver y cerrar las sesiones de las personas de la empresa').check();
    await editor.getByRole('button', { name: 'Guardar' }).click();
    await toast(ownerPage, 'Rol guardado');
    const row = ownerPage.getByRole('list', { name: 'Roles' }).getByRole('listitem').filter({ hasText: 'Auditores' });
    await row.getByText('2 permiso(s)').waitFor();

    const { data: role } = await service()
      .from('roles')
      .select('id')
      .eq('org_id', org)
      .eq('name', 'Auditores')
      .single();
    await giveRole(org, member, (role as { id: string }).id);

    await expect.poll(() => moreMenuHasAdmin(memberPage), { timeout: 15_000 }).toBe(true);
    await memberPage.goto(`${url()}#/admin`);
    const sections = memberPage.getByRole('navigation', { name: 'Secciones de administración' });
    await expect
      .poll(() => sections.getByRole('link').allTextContents())
      .toEqual(['Resumen', 'Auditoría', 'Sesiones', 'Soporte']);
    expect(new URL(memberPage.url()).hash).toBe('#/admin/resumen');
    // The area is a chunk of its own, fetched when it first opens.
    expect(scripts.filter((p) => /\/AdminPage-[^/]*\.js$/.test(p))).toHaveLength(1);

    // The member may now read the log, with the owner's change.
    await sections.getByRole('link', { name: 'Auditoría' }).click();
    await expect.poll(() => auditRows(memberPage)).toContain('Olga Dueña | guardó un rol | Auditores');

    await memberPage.getByLabel('Tipo de acción').selectOption({ label: 'Roles y permisos' });
    await expect.poll(() => auditRows(memberPage)).toEqual(['Olga Dueña | guardó un rol | Auditores']);

    // Withdrawing the keys from the role reaches the member's open screen as well.
    const withdrawn = await owner.client.rpc('upsert_role', {
      p_org: org,
      p_role: (role as { id: string }).id,
      p_name: 'Auditores',
      p_rank: 40,
      p_permissions: [],
      p_description: null,
    });
    expect(withdrawn.error).toBeNull();
    await expect.poll(() => sections.getByRole('link').allTextContents()).toEqual(['Soporte']);
    await expect.poll(() => moreMenuHasAdmin(memberPage)).toBe(false);
  });

  test('a manager sees higher roles locked, and a role raised meanwhile is refused by the server', async () => {
    const owner = await makeUser('Olivia Dueña');
    const manager = await makeUser('Manuel Gerente');
    const org = await makeCompany(owner, 'Rangos Firmes');
    await addMember(org, manager);
    const managerRole = await makeRole(org, 'Gerencia', 50, ['roles.manage']);
    await makeRole(org, 'Dirección', 70, []);
    const temp = await makeRole(org, 'Temporal', 30, []);
    await giveRole(org, manager, managerRole);

    const page = await open(manager, '/admin/roles');
    const roles = page.getByRole('list', { name: 'Roles' });
    await roles.getByRole('listitem').filter({ hasText: 'Dirección' }).getByLabel('No editable').waitFor();
    expect(await roles.getByRole('button', { name: 'Editar Dirección' }).count()).toBe(0);

    await roles.getByRole('button', { name: 'Editar Temporal' }).click();
    const editor = page.getByRole('dialog', { name: /^Editar rol «Temporal/ });
    await editor.getByLabel('Nombre').fill('Temporal B');
    const raised = await owner.client.rpc('upsert_role', {
      p_org: org,
      p_role: temp,
      p_name: 'Temporal',
      p_rank: 60,
      p_permissions: [],
      p_description: null,
    });
    expect(raised.error).toBeNull();
    await editor.getByRole('button', { name: 'Guardar' }).click();
    await editor
      .getByRole('alert')
      .filter({ hasText: 'Sólo puedes modificar roles de rango inferior al tuyo.' })
      .waitFor();
    expect(await page.getByRole('status').filter({ hasText: 'Rol guardado' }).count()).toBe(0);
    const { data } = await service().from('roles').select('name, rank').eq('id', temp).single();
    expect(data).toEqual({ name: 'Temporal', rank: 60 });
  });

  test("ending a member's sessions signs their open browser out at once, and the log names who did it", async () => {
    const owner = await makeUser('Otilia Dueña');
    const member = await makeUser('Sara Sesiones');
    const org = await makeCompany(owner, 'Sesiones Cerradas');
    await addMember(org, member);
    const memberPage = await open(member, '/');

    const page = await open(owner, '/admin/sesiones');
    const card = page.locator('[aria-label="Sara Sesiones"]');
    // The browser's session and the one the test's client holds.
    await card.getByText('2 sesión(es)').waitFor();
    await card.getByRole('button', { name: 'Cerrar todas' }).click();
    await page
      .getByRole('dialog', { name: 'Cerrar todas las sesiones' })
      .getByRole('button', { name: 'Cerrar todas' })
      .click();
    await toast(page, '2 sesión(es) cerrada(s)');

    await memberPage.getByLabel('Correo electrónico').waitFor({ timeout: 10_000 });
    expect(await rail(memberPage).count()).toBe(0);

    // The owner's own current session is marked and offers no closing.
    const own = page.locator('[aria-label="Otilia Dueña"]');
    await own.getByText('Esta sesión').waitFor();
    expect(await own.getByRole('button', { name: 'Cerrar todas' }).count()).toBe(0);

    await page.goto(`${url()}#/admin/auditoria`);
    await expect
      .poll(() => auditRows(page))
      .toContain('Otilia Dueña | cerró todas las sesiones de un usuario | 2 sesión(es)');
  });

  test('a new logo shows at once and replaces the old object; the change is audited', async () => {
    const owner = await makeUser('Omar Dueño');
    const org = await makeCompany(owner, 'Logos Nuevos');
    const page = await open(owner, '/admin/empresa');
    const png = Buffer.from(
      'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==',
      'base64',
    );
    const input = page.locator('input[type=file]');
    const objects = async () => {
      const { data } = await service().storage.from('org-logos').list(org);
      return (data ?? []).map((o) => o.name);
    };

    await input.setInputFiles({ name: 'Marca.PNG', mimeType: 'image/png', buffer: png });
    await toast(page, 'Logo actualizado');
    const logo = page.getByRole('img', { name: 'Logo de la empresa' });
    await expect.poll(() => logo.evaluate((img: HTMLImageElement) => img.complete && img.naturalWidth)).toBe(1);
    const first = await objects();
    expect(first).toHaveLength(1);
    expect(first[0]).toMatch(/^logo-[0-9a-f-]{36}\.png$/);

    await input.setInputFiles({ name: 'otra.gif', mimeType: 'image/gif', buffer: png });
    await toast(page, 'Usa una imagen PNG, JPG, WEBP o SVG.');

    await input.setInputFiles({ name: 'Marca.PNG', mimeType: 'image/png', buffer: png });
    await expect.poll(objects).not.toEqual(first);
    expect(await objects()).toHaveLength(1);
    const { data } = await service().from('organizations').select('logo_path').eq('id', org).single();
    await expect.poll(() => logo.getAttribute('src')).toContain((data as { logo_path: string }).logo_path);

    await page.getByRole('link', { name: 'Auditoría' }).click();
    await expect
      .poll(() => auditRows(page))
      .toEqual(expect.arrayContaining(['Omar Dueño | editó los datos de la empresa | Campos: logo_path']));
  });
  test('company data and invitation settings are saved, seen by the whole frame, and audited', async () => {
    const owner = await makeUser('Octavio Dueño');
    const org = await makeCompany(owner, 'Datos Firmes');
    const page = await open(owner, '/admin/empresa');

    await page.getByLabel('Correo de contacto').fill('hola@datos');
    await page.getByRole('button', { name: 'Guardar cambios' }).click();
    await page.getByRole('alert').filter({ hasText: 'Correo de contacto no válido.' }).waitFor();

    await page.getByLabel('Correo de contacto').fill('hola@datos.cl');
    await page.getByLabel('Nombre comercial').fill('Datos Renovados');
    await page.getByLabel('Zona horaria de la empresa').selectOption('Europe/Madrid');
    await page.getByRole('button', { name: 'Guardar cambios' }).click();
    await toast(page, 'Datos de la empresa guardados');
    await page.getByRole('complementary').getByText('Datos Renovados').waitFor();

    await page.getByRole('link', { name: 'Configuración' }).click();
    await page.getByLabel(/^Dominios de correo/).fill('@datos.cl, otro.cl');
    await page.getByLabel(/^Vigencia de las invitaciones/).fill('61');
    await page.getByRole('button', { name: 'Guardar configuración' }).click();
    await page
      .getByRole('alert')
      .filter({ hasText: 'La vigencia de las invitaciones debe ser un número entero de días entre 1 y 60.' })
      .waitFor();
    await page.getByLabel(/^Vigencia de las invitaciones/).fill('21');
    await page.getByRole('button', { name: 'Guardar configuración' }).click();
    await toast(page, 'Configuración guardada');
    const { data } = await service().from('organizations').select('settings, timezone').eq('id', org).single();
    expect(data).toEqual({
      settings: { invite_domains: ['datos.cl', 'otro.cl'], invite_expiry_days: 21 },
      timezone: 'Europe/Madrid',
    });

    await page.getByRole('link', { name: 'Auditoría' }).click();
    await page.getByLabel('Tipo de acción').selectOption({ label: 'Empresa y configuración' });
    await expect
      .poll(() => auditRows(page))
      .toEqual([
        'Octavio Dueño | cambió la configuración | ',
        'Octavio Dueño | editó los datos de la empresa | Campos: contact_email, timezone, trade_name',
      ]);
  });
  test('people are filtered, a person opens in the person dialog, and a revoked invitation leaves the list', async () => {
    const owner = await makeUser('Octavia Dueña');
    const elena = await makeUser('Elena Rojas');
    const felipe = await makeUser('Felipe Soto');
    const org = await makeCompany(owner, 'Personas Claras');
    await addMember(org, elena);
    await addMember(org, felipe, 'guest');
    await service().from('memberships').update({ status: 'suspended' }).eq('org_id', org).eq('user_id', felipe.id);
    await inviteToken(org, 'nueva.persona@pruebas.kavix.test', await roleId(org, 'worker'), owner.id);

    const page = await open(owner, '/admin/usuarios');
    const people = page.locator('table tbody tr');
    await expect.poll(() => people.count()).toBe(3);
    await page.getByLabel('Buscar usuarios').fill('fel sot');
    await expect.poll(() => people.allTextContents()).toEqual([expect.stringContaining('Felipe Soto')]);
    await page.getByLabel('Buscar usuarios').fill('');
    await page.getByLabel('Estado').selectOption({ label: 'Activos' });
    await expect.poll(() => people.count()).toBe(2);
    await page.getByRole('row').filter({ hasText: 'Elena Rojas' }).getByRole('button', { name: 'Gestionar' }).click();
    await page.getByRole('dialog').getByText('Elena Rojas').first().waitFor();
    await page.keyboard.press('Escape');

    await page.getByText('Invitaciones pendientes (1)').waitFor();
    const line = page.getByRole('list', { name: 'Invitaciones pendientes' }).getByRole('listitem');
    await line.getByRole('button', { name: 'Revocar' }).click();
    await page.getByRole('dialog', { name: 'Revocar invitación' }).getByRole('button', { name: 'Revocar' }).click();
    await page.getByText('No hay invitaciones pendientes.').waitFor();

    await page.getByRole('link', { name: 'Auditoría' }).click();
    await expect
      .poll(() => auditRows(page))
      .toContain('Octavia Dueña | revocó una invitación | nueva.persona@pruebas.kavix.test');
  });
});
