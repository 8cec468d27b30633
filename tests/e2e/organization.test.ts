// The organisation pages in Chromium: a manager builds a team with its channel, changes a member's
// role and manager, suspends them (their open page is signed out at once) and reactivates them,
// invites someone who joins with the link; a member without the right sees no managing control and
// is refused by the server.
import { beforeAll, describe, expect, test } from 'vitest';
import type { Page } from 'playwright-core';
import {
  addMember,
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

const dialog = (page: Page, name: string) => page.getByRole('dialog', { name });
const toast = (page: Page, text: string) => page.getByRole('status').filter({ hasText: text }).waitFor();

describe('the organisation pages', () => {
  const { newPage, url } = usePages();
  let marta: TestUser, nico: TestUser, olga: TestUser;
  let orgId: string;

  beforeAll(async () => {
    [marta, nico, olga] = await Promise.all([
      makeUser('Marta Fuentes'),
      makeUser('Nicolás Rojas'),
      makeUser('Olga Pérez'),
    ]);
    orgId = await makeCompany(marta, 'Cordillera Sur');
    await addMember(orgId, nico);
    await addMember(orgId, olga);
  });

  async function open(user: TestUser, path: string): Promise<Page> {
    const page = await newPage();
    await signIn(page, url(), user, path);
    await rail(page).waitFor();
    return page;
  }

  test('a manager creates a team with a responsible person, adds a member and opens its channel', async () => {
    const page = await open(marta, '/equipos?nuevo=1');
    const editor = dialog(page, 'Nueva unidad');
    await editor.getByLabel('Nombre').fill('Logística Ñuble');
    await editor.getByLabel('Responsable').selectOption({ label: 'Nicolás Rojas' });
    await editor.getByRole('button', { name: 'Crear' }).click();
    await page.getByRole('heading', { name: 'Logística Ñuble' }).waitFor();
    const unitId = page.url().split('/equipos/')[1];
    const members = page.getByTestId('unit-members');
    await members.getByText('Nicolás Rojas').waitFor();
    await members.getByText('Responsable').waitFor();

    await page.getByRole('button', { name: 'Añadir' }).click();
    const picker = dialog(page, 'Añadir a Logística Ñuble');
    await picker.getByRole('button', { name: /Olga Pérez/ }).click();
    await picker.getByRole('button', { name: 'Añadir' }).click();
    await toast(page, '1 persona(s) añadida(s)');
    await members.getByText('Olga Pérez').waitFor();

    await page.getByRole('button', { name: 'Canal' }).click();
    await page.waitForURL(/#\/chat\/[0-9a-f-]{36}$/);
    const convId = page.url().split('/chat/')[1];
    const { data } = await service().from('conversations').select('kind,unit_id,name').eq('id', convId).single();
    expect(data).toEqual({ kind: 'department', unit_id: unitId, name: 'logistica-nuble' });
  });

  test('a manager changes role and manager, suspends and reactivates; the member follows live and keeps their name', async () => {
    const { data: conv } = await marta.client.rpc('create_conversation', {
      p_org: orgId,
      p_kind: 'public',
      p_name: 'general',
      p_members: [nico.id],
    });
    const sent = await nico.client.from('messages').insert({
      id: crypto.randomUUID(),
      org_id: orgId,
      conversation_id: conv,
      sender_id: nico.id,
      body: 'Hola equipo',
    });
    expect(sent.error).toBeNull();
    const nicoPage = await open(nico, '/');

    const page = await open(marta, '/organizacion');
    await page.getByTestId('directory-row').filter({ hasText: 'Nicolás Rojas' }).click();
    const card = dialog(page, 'Perfil');
    await card.getByRole('button', { name: 'Editar' }).click();
    const editor = dialog(page, 'Editar a Nicolás Rojas');
    await editor.getByLabel('Rol').selectOption({ label: 'Invitado' });
    await editor.getByLabel('Reporta a').selectOption({ label: 'Olga Pérez' });
    await editor.getByRole('button', { name: 'Guardar' }).click();
    await toast(page, 'Cambios guardados');
    const row = async () =>
      (await service().from('memberships').select('role_id,manager_user_id,status').eq('user_id', nico.id).single())
        .data;
    expect(await row()).toEqual({ role_id: await roleId(orgId, 'guest'), manager_user_id: olga.id, status: 'active' });

    await card.getByRole('button', { name: 'Suspender' }).click();
    await dialog(page, 'Suspender acceso').getByRole('button', { name: 'Suspender' }).click();
    await toast(page, 'Acceso suspendido');
    // The suspended member's open page loses the company without reloading: their login sessions
    // were ended with the suspension, so it is back at the sign-in.
    await nicoPage.getByRole('button', { name: 'Iniciar sesión' }).waitFor();
    expect(await rail(nicoPage).count()).toBe(0);

    // Their old message still carries their name.
    await page.goto(`${url()}#/chat/${conv as string}`);
    const message = page.locator('[data-message]').filter({ hasText: 'Hola equipo' });
    await message.waitFor();
    await message.getByText('Nicolás Rojas', { exact: true }).waitFor();
    expect(await message.getByText('Usuario', { exact: true }).count()).toBe(0);

    await page.goto(`${url()}#/organizacion`);
    const suspendedRow = page.getByTestId('directory-row').filter({ hasText: 'Nicolás Rojas' });
    await suspendedRow.getByText('Suspendido').waitFor();
    await suspendedRow.click();
    await dialog(page, 'Perfil').getByText('Acceso suspendido').waitFor();
    await dialog(page, 'Perfil').getByRole('button', { name: 'Reactivar' }).click();
    await toast(page, 'Acceso reactivado');
    expect((await row())?.status).toBe('active');
    // Signed in again, they find the company.
    await signIn(nicoPage, url(), nico, '/');
    await rail(nicoPage).waitFor();
  });

  test('an invitation made in the dialog is accepted with its link and the person joins the directory', async () => {
    const rosa = await makeUser('Rosa Invitada');
    const page = await open(marta, '/organizacion');
    await page.getByRole('button', { name: 'Invitar' }).click();
    const invite = dialog(page, 'Invitar a una persona');
    await invite.getByLabel('Correo').fill(`  ${rosa.email}  `);
    await invite.getByRole('button', { name: 'Crear invitación' }).click();
    await invite.getByText('Vence en 14 días.').waitFor();
    const link = await invite.getByLabel('Enlace de invitación').inputValue();
    expect(link).toMatch(/^kavix:\/\/invite\?token=[0-9a-f]{64}$/);
    await invite.getByRole('button', { name: 'Listo' }).click();
    await page.getByTestId('pending-invitations').getByText(rosa.email).waitFor();

    const rosaPage = await newPage();
    await signIn(rosaPage, url(), rosa);
    await rosaPage.getByLabel('Código o enlace de invitación').fill(link);
    await rosaPage.getByRole('button', { name: 'Unirme con invitación' }).click();
    await rail(rosaPage).waitFor();

    // The new member reaches the directory live, and the pending list empties.
    await page.getByTestId('directory-row').filter({ hasText: 'Rosa Invitada' }).waitFor();
    await expect.poll(() => page.getByTestId('pending-invitations').count()).toBe(0);
  });

  test('a member without the right sees no managing control and the server refuses them', async () => {
    const page = await open(olga, '/organizacion');
    await page.getByTestId('directory-row').filter({ hasText: 'Marta Fuentes' }).click();
    const card = dialog(page, 'Perfil');
    await card.getByText('Marta Fuentes').first().waitFor();
    expect(await card.getByRole('button', { name: 'Editar' }).count()).toBe(0);
    expect(await card.getByRole('button', { name: 'Suspender' }).count()).toBe(0);
    expect(await page.getByRole('button', { name: 'Invitar' }).count()).toBe(0);

    const { data } = await service().from('memberships').select('id').eq('user_id', nico.id).single();
    const tried = await olga.client.rpc('update_member', {
      p_membership: (data as { id: string }).id,
      p_status: 'suspended',
    });
    expect(tried.error?.code).toBe('42501');
    expect(tried.error?.message).toBe('No tienes permiso para gestionar a las personas de la empresa.');
    const invited = await olga.client.rpc('create_invitation', {
      p_org: orgId,
      p_email: 'alguien@pruebas.kavix.test',
      p_role: await roleId(orgId, 'guest'),
    });
    expect(invited.error?.code).toBe('42501');

    await page.goto(`${url()}#/equipos?nuevo=1`);
    await page.getByRole('heading', { name: 'Equipos' }).waitFor();
    expect(await dialog(page, 'Nueva unidad').count()).toBe(0);
  });
});
