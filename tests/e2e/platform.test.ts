// The platform console in Chromium: an operator suspends a company while its member watches, caps a
// company with a plan, and creates an account that must change its temporary password.
import { randomUUID } from 'node:crypto';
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
  usePages,
  type TestUser,
} from './frame-support';

await requireBackend();

// An operator of its own: a platform administrator who belongs to no company.
async function makeOperator(): Promise<TestUser> {
  const operator = await makeUser('Olivia Operadora');
  const { error } = await service().from('platform_admins').insert({ user_id: operator.id });
  if (error) throw new Error(`platform admin: ${error.message}`);
  return operator;
}

describe('the platform console', () => {
  const { newPage, url } = usePages();

  async function console(operator: TestUser, section: string): Promise<Page> {
    const page = await newPage();
    await signIn(page, url(), operator, `/superadmin/${section}`);
    await page.getByRole('navigation', { name: 'Secciones de plataforma' }).waitFor();
    return page;
  }

  async function companyRow(page: Page, name: string) {
    await page.getByLabel('Buscar empresas').fill(name);
    const row = page.getByTestId('company-row').filter({ hasText: name });
    await row.waitFor();
    await expect.poll(() => page.getByTestId('company-row').count()).toBe(1);
    return row;
  }

  test('an operator suspends a company and its member sees the notice at once; reactivating lets them back', async () => {
    const owner = await makeUser('Teresa Dueña');
    const name = `Textiles ${randomUUID().slice(0, 6)}`;
    const org = await makeCompany(owner, name);
    const member = await makeUser('Mauro Miembro');
    await addMember(org, member);

    const memberPage = await newPage();
    await signIn(memberPage, url(), member, '/superadmin');
    await memberPage.getByText('Acceso restringido').waitFor();
    await memberPage.getByText('Esta sección es sólo para el equipo de KAVIX.').waitFor();
    await memberPage.goto(`${url()}#/`);
    await rail(memberPage).waitFor();

    const operator = await makeOperator();
    const page = await console(operator, 'no-existe');
    await expect.poll(() => new URL(page.url()).hash).toBe('#/superadmin/resumen');
    await page.getByRole('button', { name: 'Crear o unirme a una empresa' }).waitFor();
    await page.getByRole('link', { name: 'Empresas' }).click();
    const row = await companyRow(page, name);
    await row.getByRole('button', { name: 'Suspender' }).click();
    const dialog = page.getByRole('dialog', { name: `Suspender «${name}»` });
    await dialog.getByText('Sus 2 miembro(s) perderán el acceso').waitFor();
    const submit = dialog.getByRole('button', { name: 'Suspender' });
    await dialog.getByLabel('Motivo (lo verán los miembros)').fill('   ');
    expect(await submit.isDisabled()).toBe(true);
    await dialog.getByLabel('Motivo (lo verán los miembros)').fill('Revisión de contrato pendiente');
    await submit.click();
    await page.getByText('Empresa suspendida').waitFor();
    await row.getByText('Suspendida').waitFor();

    // The member's window changes by itself.
    await memberPage.getByRole('heading', { name: 'Esta empresa está suspendida' }).waitFor();
    await memberPage.getByText('Revisión de contrato pendiente').waitFor();

    await row.getByRole('button', { name: 'Reactivar' }).click();
    await page.getByText('Empresa reactivada').waitFor();
    await memberPage.getByRole('heading', { name: 'Esta empresa está suspendida' }).waitFor({ state: 'detached' });

    await page.getByRole('link', { name: 'Auditoría de plataforma' }).click();
    await page
      .getByTestId('audit-entry')
      .filter({ hasText: `Olivia Operadora suspendió una empresa · ${name} · «Revisión de contrato pendiente»` })
      .waitFor();
  });

  test('a plan of two active members refuses a third acceptance with a clear message', async () => {
    const owner = await makeUser('Ulises Dueño');
    const name = `Dos Personas ${randomUUID().slice(0, 6)}`;
    const org = await makeCompany(owner, name);
    await addMember(org, await makeUser('Vera Segunda'));
    const planName = `Dúo ${randomUUID().slice(0, 4)}`;
    const plan = await service().from('plans').insert({ name: planName, max_members: 2 }).select('id').single();
    if (plan.error) throw new Error(plan.error.message);

    const operator = await makeOperator();
    const page = await console(operator, 'empresas');
    const row = await companyRow(page, name);
    await row.getByLabel(`Plan de ${name}`).selectOption({ label: planName });
    await page.getByText('Plan actualizado').waitFor();
    await row.getByText('2 / 2').waitFor();

    const third = await makeUser('Walter Tercero');
    await inviteToken(org, third.email, await roleId(org, 'worker'), owner.id);
    const thirdPage = await newPage();
    await signIn(thirdPage, url(), third);
    await thirdPage.getByText(name).waitFor();
    await thirdPage.getByRole('button', { name: 'Unirme', exact: true }).click();
    await thirdPage
      .getByText(`La empresa ya tiene 2 personas activas, el máximo de su plan «${planName}».`, { exact: false })
      .waitFor();
    const { data } = await service().from('memberships').select('id').eq('org_id', org).eq('user_id', third.id);
    expect(data).toEqual([]);
  });

  test('a created account must change its temporary password at the first sign-in, then lands in its company', async () => {
    const owner = await makeUser('Xavier Dueño');
    const name = `Nuevos ${randomUUID().slice(0, 6)}`;
    await makeCompany(owner, name);
    const operator = await makeOperator();
    const page = await console(operator, 'usuarios');
    await page.getByRole('button', { name: 'Crear usuario' }).click();
    const dialog = page.getByRole('dialog', { name: 'Crear usuario' });
    const email = `yolanda.${randomUUID().slice(0, 8)}@pruebas.kavix.test`;
    await dialog.getByLabel('Nombre completo').fill('Yolanda Nueva');
    await dialog.getByLabel('Correo electrónico').fill(email);
    await dialog.getByLabel('Empresa').selectOption({ label: name });
    await expect.poll(() => dialog.getByLabel('Rol en la empresa').inputValue()).not.toBe('');
    expect(await dialog.getByLabel('Rol en la empresa').locator('option:checked').textContent()).toBe('Colaborador');
    await dialog.getByRole('button', { name: 'Crear cuenta' }).click();
    const created = page.getByRole('dialog', { name: 'Cuenta creada' });
    const password = (await created.getByTestId('temp-password').textContent())!.trim();
    expect(password).toMatch(/^(?=.*[a-z])(?=.*[A-Z])(?=.*\d).{10,}$/);
    await created.getByRole('button', { name: 'Listo' }).click();
    const listed = page.getByTestId('user-row').filter({ hasText: email });
    await listed.getByText(`${name} (Colaborador)`).waitFor();
    await listed.getByText(/último acceso nunca/).waitFor();

    const userPage = await newPage();
    await signIn(userPage, url(), { email, password });
    await userPage.getByText('Tu cuenta tiene una contraseña temporal. Elige una propia para continuar.').waitFor();
    await userPage.getByLabel('Contraseña').fill('Propia-Clave-2027');
    await userPage.getByRole('button', { name: 'Guardar contraseña' }).click();
    await rail(userPage).waitFor();
  });

  test('the staff desk in the console answers a company request, and the member sees the answer live', async () => {
    const owner = await makeUser('Zoe Dueña');
    const name = `Consultas ${randomUUID().slice(0, 6)}`;
    const org = await makeCompany(owner, name);
    const subject = `No puedo subir archivos ${randomUUID().slice(0, 6)}`;
    const opened = await owner.client.rpc('create_support_ticket', {
      p_org: org,
      p_subject: subject,
      p_body: 'Sale un error al subir.',
      p_priority: 'high',
    });
    if (opened.error) throw new Error(opened.error.message);
    const memberPage = await newPage();
    await signIn(memberPage, url(), owner, `/admin/soporte/${opened.data as string}`);
    await memberPage.getByRole('heading', { name: subject }).waitFor();

    const operator = await makeOperator();
    const page = await console(operator, 'resumen');
    await page.getByRole('button', { name: /^Soporte abierto/ }).click();
    await expect.poll(() => new URL(page.url()).hash).toBe('#/superadmin/soporte');
    await page.getByTestId('support-ticket-row').filter({ hasText: subject }).click();
    await page.getByText('Sale un error al subir.').waitFor();
    await page.getByLabel('Respuesta').fill('Ya lo revisamos: prueba de nuevo.');
    await page.getByRole('button', { name: 'Responder' }).click();

    await memberPage
      .getByTestId('support-message')
      .filter({ hasText: 'Ya lo revisamos: prueba de nuevo.' })
      .waitFor({ timeout: 10_000 });
  });
});
