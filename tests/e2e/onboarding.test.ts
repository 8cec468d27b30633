import { randomUUID } from 'node:crypto';
import { describe, expect, test } from 'vitest';
import type { Page } from 'playwright-core';
import {
  requireBackend,
  inviteToken,
  makeCompany,
  makeUser,
  roleId,
  service,
  signIn,
  type TestUser,
  rail,
  usePages,
} from './frame-support';

async function currentCompany(page: Page): Promise<string> {
  await page.getByRole('button', { name: 'Menú de usuario' }).click();
  const menu = page.getByRole('dialog', { name: 'Menú de usuario' });
  const name = await menu
    .getByRole('button')
    .filter({ has: page.getByLabel('Empresa actual') })
    .textContent();
  await page.keyboard.press('Escape');
  return name ?? '';
}

await requireBackend();

describe('onboarding', () => {
  const { newPage, url } = usePages();

  async function noCompanyPage(user: TestUser): Promise<Page> {
    const page = await newPage();
    await signIn(page, url(), user);
    await page.getByRole('heading', { name: /^Hola/ }).waitFor();
    return page;
  }

  test('registering a company makes the user its owner and opens it', async () => {
    const user = await makeUser('Nora Campos');
    const page = await noCompanyPage(user);
    const slug = `campos-${randomUUID().slice(0, 6)}`;
    await page.getByLabel('Nombre comercial').fill('Campos Verdes');
    expect(await page.getByLabel('Identificador').inputValue()).toBe('campos-verdes');
    await page.getByLabel('Identificador').fill(slug);
    await page.getByLabel('Razón social').fill('Campos Verdes SpA');
    await page.getByRole('button', { name: 'Crear empresa' }).click();
    await rail(page).waitFor();
    expect(await currentCompany(page)).toContain('Campos Verdes');
    const { data } = await service()
      .from('memberships')
      .select('status, role:roles(key), org:organizations(slug)')
      .eq('user_id', user.id)
      .single();
    expect(data).toMatchObject({ status: 'active', role: { key: 'owner' }, org: { slug } });
  });

  test('an identifier in use is refused with its sentence, and the form keeps its values', async () => {
    const owner = await makeUser('Olga Taken');
    const takenId = await makeCompany(owner, 'Ocupada');
    const { data: taken } = await service().from('organizations').select('slug').eq('id', takenId).single();
    const user = await makeUser('Pablo Nuevo');
    const page = await noCompanyPage(user);
    await page.getByLabel('Nombre comercial').fill('Otra Ocupada');
    await page.getByLabel('Razón social').fill('Otra Ocupada Ltda');
    await page.getByLabel('Identificador').fill((taken as { slug: string }).slug);
    await page.getByRole('button', { name: 'Crear empresa' }).click();
    await page.getByRole('alert').filter({ hasText: 'Ese identificador de empresa ya está en uso.' }).waitFor();
    expect(await page.getByLabel('Nombre comercial').inputValue()).toBe('Otra Ocupada');
  });

  test('a pending invitation for the user is listed and accepted with "Unirme"', async () => {
    const owner = await makeUser('Quique Dueño');
    const orgId = await makeCompany(owner, 'Quinta Norte');
    const user = await makeUser('Rosa Invitada');
    await inviteToken(orgId, user.email, await roleId(orgId, 'worker'), owner.id);
    const page = await noCompanyPage(user);
    const card = page.getByText('Invitaciones pendientes');
    await card.waitFor();
    await page.getByText('Quinta Norte').waitFor();
    await page.getByText(/invitado por Quique Dueño/).waitFor();
    await page.getByRole('button', { name: 'Unirme', exact: true }).click();
    await rail(page).waitFor();
    expect(await currentCompany(page)).toContain('Quinta Norte');
  });

  test('a pasted invitation link joins; a link for another address is refused in Spanish', async () => {
    const owner = await makeUser('Sara Dueña');
    const orgId = await makeCompany(owner, 'Sol Poniente');
    const user = await makeUser('Tomás Enlace');
    const stranger = await makeUser('Úrsula Ajena');
    const worker = await roleId(orgId, 'worker');
    const foreign = await inviteToken(orgId, stranger.email, worker, owner.id);
    const mine = await inviteToken(orgId, user.email, worker, owner.id);

    const page = await noCompanyPage(user);
    const field = page.getByLabel('Código o enlace de invitación');
    await field.fill(`kavix://invite?token=${foreign}`);
    await page.getByRole('button', { name: 'Unirme con invitación' }).click();
    await page
      .getByRole('alert')
      .filter({ hasText: /La invitación no existe o es para otra dirección de correo/ })
      .waitFor();
    expect(await rail(page).count()).toBe(0);

    await field.fill(`kavix://invite?token=${mine}`);
    await page.getByRole('button', { name: 'Unirme con invitación' }).click();
    await rail(page).waitFor();
    expect(await currentCompany(page)).toContain('Sol Poniente');
  });

  test('"Registrar otra empresa" from the user menu creates a second company and switches to it', async () => {
    const user = await makeUser('Vicente Doble');
    await makeCompany(user, 'Primera Casa');
    const page = await newPage();
    await signIn(page, url(), user);
    await rail(page).waitFor();
    await page.getByRole('button', { name: 'Menú de usuario' }).click();
    await page.getByRole('button', { name: '+ Registrar otra empresa' }).click();
    await page.getByRole('heading', { name: 'Registrar una empresa' }).waitFor();
    await page.getByLabel('Nombre comercial').fill('Segunda Casa');
    await page.getByLabel('Identificador').fill(`segunda-${randomUUID().slice(0, 6)}`);
    await page.getByLabel('Razón social').fill('Segunda Casa SpA');
    await page.getByRole('button', { name: 'Crear empresa' }).click();
    await expect.poll(() => new URL(page.url()).hash).toBe('#/');
    await expect.poll(() => currentCompany(page)).toContain('Segunda Casa');
  });
});
