import { describe, expect, test } from 'vitest';
import type { Page } from 'playwright-core';
import { clusterSql, newClient } from '../conformance/support';
import {
  addMember,
  requireBackend,
  makeCompany,
  makeUser,
  PASSWORD,
  service,
  signIn,
  rail,
  usePages,
} from './frame-support';

const userMenu = (page: Page) => page.getByRole('button', { name: 'Menú de usuario' });

await requireBackend();

describe('frame', () => {
  const { newPage, url } = usePages();

  test('a wrong password is refused in Spanish; the right one opens the company frame', async () => {
    const ana = await makeUser('Ana Rojas');
    await makeCompany(ana, 'Alfa Servicios');
    const page = await newPage();
    await signIn(page, url(), { email: ana.email, password: 'no-es-la-clave' });
    await expect.poll(() => page.getByRole('alert').textContent()).toContain('Correo o contraseña incorrectos.');
    await page.getByLabel('Contraseña').fill(PASSWORD);
    await page.getByLabel('Correo electrónico').fill(`  ${ana.email}  `);
    await page.getByRole('button', { name: 'Iniciar sesión' }).click();
    await rail(page).waitFor();
    await userMenu(page).click();
    await expect
      .poll(() => page.getByRole('dialog', { name: 'Menú de usuario' }).textContent())
      .toContain('Alfa Servicios');
  });

  test('without a company the no-company page greets the user by first name', async () => {
    const bea = await makeUser('Beatriz Soto Paredes');
    const page = await newPage();
    await signIn(page, url(), bea);
    await page.getByRole('heading', { name: 'Hola, Beatriz 👋' }).waitFor();
    expect(await rail(page).count()).toBe(0);
  });

  test('several companies: first by name, the choice survives a reload', async () => {
    const carla = await makeUser('Carla Núñez');
    const zeta = await makeCompany(carla, 'Zeta Logística');
    await makeCompany(carla, 'Alfa Consultores');
    const page = await newPage();
    await signIn(page, url(), carla);
    await rail(page).waitFor();
    await userMenu(page).click();
    const menu = page.getByRole('dialog', { name: 'Menú de usuario' });
    const names = await menu.getByRole('button').allTextContents();
    const companies = names.filter((n) => /Alfa Consultores|Zeta Logística/.test(n));
    expect(companies[0]).toContain('Alfa Consultores');
    expect(companies[1]).toContain('Zeta Logística');
    expect(
      await menu
        .getByRole('button', { name: /Alfa Consultores/ })
        .getByLabel('Empresa actual')
        .count(),
    ).toBe(1);

    await menu.getByRole('button', { name: /Zeta Logística/ }).click();
    await expect
      .poll(async () => {
        const { data } = await service().from('profiles').select('last_org_id').eq('id', carla.id).single();
        return (data as { last_org_id: string | null } | null)?.last_org_id;
      })
      .toBe(zeta);
    await page.reload();
    await rail(page).waitFor();
    await userMenu(page).click();
    expect(
      await page
        .getByRole('dialog', { name: 'Menú de usuario' })
        .getByRole('button', { name: /Zeta Logística/ })
        .getByLabel('Empresa actual')
        .count(),
    ).toBe(1);
  });

  test('removed from the current company by an administrator: the next company, then the no-company page, live', async () => {
    const owner = await makeUser('Diego Admin');
    const dani = await makeUser('Daniela Vera');
    const first = await makeCompany(owner, 'Andes Uno');
    const second = await makeCompany(owner, 'Bosque Dos');
    await addMember(first, dani);
    await addMember(second, dani);
    const page = await newPage();
    await signIn(page, url(), dani);
    await rail(page).waitFor();

    await service().from('memberships').delete().eq('org_id', first).eq('user_id', dani.id);
    await expect
      .poll(
        async () => {
          await userMenu(page).click();
          const text = await page.getByRole('dialog', { name: 'Menú de usuario' }).textContent();
          await page.keyboard.press('Escape');
          return text?.includes('Andes Uno') ? 'still there' : text?.includes('Bosque Dos') ? 'moved' : 'unknown';
        },
        { timeout: 15_000 },
      )
      .toBe('moved');

    await service().from('memberships').delete().eq('org_id', second).eq('user_id', dani.id);
    await page.getByRole('heading', { name: /^Hola, Daniela/ }).waitFor({ timeout: 15_000 });
  });

  test('a signed-out visit to a conversation path signs in and lands on that path', async () => {
    const eva = await makeUser('Eva Lagos');
    await makeCompany(eva, 'Eva Diseño');
    const page = await newPage();
    await signIn(page, url(), eva, '/chat/1234');
    await rail(page).waitFor();
    expect(new URL(page.url()).hash).toBe('#/chat/1234');
    expect(await rail(page).getByRole('link', { name: 'Chat' }).getAttribute('aria-current')).toBe('page');
  });

  test('an unknown path inside a company goes to the start, and the digit shortcut moves between sections', async () => {
    const fede = await makeUser('Federico Paz');
    await makeCompany(fede, 'Paz Ingeniería');
    const page = await newPage();
    await signIn(page, url(), fede, '/no-existe');
    await rail(page).waitFor();
    await expect.poll(() => new URL(page.url()).hash).toBe('#/');
    await page.keyboard.press('Control+3');
    await expect.poll(() => new URL(page.url()).hash).toBe('#/equipos');
    await page.keyboard.press('Control+[');
    await expect.poll(() => new URL(page.url()).hash).toBe('#/');
  });

  test('an account with a temporary password must choose its own before anything else', async () => {
    const gabi = await makeUser('Gabriela Ríos');
    await makeCompany(gabi, 'Ríos Textil');
    // Marked afterwards: until the change, the account's tokens reach nothing but auth.
    clusterSql(
      `update auth.users set raw_user_meta_data = raw_user_meta_data || '{"must_change_password": true}' where id = '${gabi.id}'`,
    );
    const page = await newPage();
    await signIn(page, url(), gabi);
    await page.getByText('Tu cuenta tiene una contraseña temporal. Elige una propia para continuar.').waitFor();
    await page.getByLabel('Contraseña').fill('corta');
    await page.getByRole('button', { name: 'Guardar contraseña' }).click();
    await page.getByRole('alert').filter({ hasText: 'Al menos 10 caracteres.' }).waitFor();
    await page.getByLabel('Contraseña').fill('NuevaClave2027');
    await page.getByRole('button', { name: 'Guardar contraseña' }).click();
    await rail(page).waitFor();
    const again = await newClient('anon').auth.signInWithPassword({ email: gabi.email, password: 'NuevaClave2027' });
    expect(again.error).toBeNull();
    expect(again.data.user?.user_metadata?.must_change_password).toBe(false);
    await page.reload();
    await rail(page).waitFor();
  });

  test('signing out from the user menu returns to sign-in and stays signed out after a reload', async () => {
    const hugo = await makeUser('Hugo Salas');
    await makeCompany(hugo, 'Salas Hnos');
    const page = await newPage();
    await signIn(page, url(), hugo);
    await rail(page).waitFor();
    await userMenu(page).click();
    await page.getByRole('button', { name: 'Cerrar sesión' }).click();
    await page.getByRole('button', { name: 'Iniciar sesión' }).waitFor();
    expect(await page.evaluate(() => localStorage.getItem('kavix-auth'))).toBeNull();
    await page.reload();
    await page.getByRole('button', { name: 'Iniciar sesión' }).waitFor();
  });

  test('a suspended company shows its notice in place of the screens, and the user can switch away', async () => {
    const ines = await makeUser('Inés Mora');
    const suspended = await makeCompany(ines, 'Aurora Suspendida');
    await makeCompany(ines, 'Brisa Activa');
    await service()
      .from('organizations')
      .update({ status: 'suspended', suspended_reason: 'Pago pendiente' })
      .eq('id', suspended);
    const page = await newPage();
    await signIn(page, url(), ines);
    await page.getByRole('heading', { name: 'Esta empresa está suspendida' }).waitFor();
    await page.getByText('Pago pendiente').waitFor();
    await userMenu(page).click();
    await page
      .getByRole('dialog', { name: 'Menú de usuario' })
      .getByRole('button', { name: /Brisa Activa/ })
      .click();
    await expect.poll(() => page.getByRole('heading', { name: 'Esta empresa está suspendida' }).count()).toBe(0);
  });

  test('asking for a recovery link answers the same for any address, repeating it as typed', async () => {
    const julia = await makeUser('Julia Recupera');
    const page = await newPage();
    await page.goto(url());
    await page.getByRole('link', { name: '¿Olvidaste tu contraseña?' }).click();
    await page.getByRole('heading', { name: 'Recupera tu contraseña' }).waitFor();
    for (const address of [julia.email.toUpperCase(), `nadie.${Date.now()}@pruebas.kavix.test`]) {
      await page.getByLabel('Correo electrónico').fill(address);
      await page.getByRole('button', { name: 'Enviar enlace' }).click();
      await page.getByText(`Si existe una cuenta con ${address}, recibirás un correo en unos minutos.`).waitFor();
      await page.reload();
    }
    await page.getByRole('link', { name: 'Volver' }).click();
    await page.getByRole('heading', { name: 'Inicia sesión' }).waitFor();
  });
});
