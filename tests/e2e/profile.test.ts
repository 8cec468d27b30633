import { describe, expect, test } from 'vitest';
import type { Page } from 'playwright-core';
import { requireBackend, makeCompany, makeUser, service, signIn, type TestUser, usePages } from './frame-support';

// A 1x1 PNG.
const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==',
  'base64',
);

const toast = (page: Page, text: string) => page.getByText(text, { exact: true }).first().waitFor();

await requireBackend();

describe('profile page', () => {
  const { newPage, url } = usePages();

  async function openProfile(user: TestUser): Promise<Page> {
    const page = await newPage();
    await signIn(page, url(), user, '/perfil');
    await page.getByRole('heading', { name: 'Mi perfil' }).waitFor();
    return page;
  }

  test('saving stores the profile, the private phone and the work contact; blanks become null', async () => {
    const user = await makeUser('Julia Ortega');
    const orgId = await makeCompany(user, 'Ortega Legal');
    const page = await openProfile(user);
    await page.getByLabel('Nombre completo').fill('  Julia Ortega Pinto ');
    await page.getByLabel('Estado').fill('En terreno hasta las 15:00');
    await page.getByLabel('Teléfono personal').fill(' +56 9 1111 2222 ');
    await page.getByLabel('Teléfono laboral en Ortega Legal').fill('+56 2 3333 4444');
    await page.getByLabel('Mostrar teléfono laboral en el directorio').check();
    await page.getByRole('button', { name: 'Guardar cambios' }).click();
    await toast(page, 'Perfil actualizado');

    const profile = (
      await service().from('profiles').select('full_name,status_text,timezone').eq('id', user.id).single()
    ).data;
    expect(profile).toMatchObject({ full_name: 'Julia Ortega Pinto', status_text: 'En terreno hasta las 15:00' });
    expect(profile?.timezone).toBeTruthy();
    expect((await service().from('profile_private').select('phone').eq('id', user.id).single()).data).toEqual({
      phone: '+56 9 1111 2222',
    });
    const membership = (
      await service().from('memberships').select('id,show_phone').eq('org_id', orgId).eq('user_id', user.id).single()
    ).data;
    expect(membership?.show_phone).toBe(true);
    expect(
      (
        await service()
          .from('member_contacts')
          .select('work_phone,org_id,user_id')
          .eq('membership_id', membership!.id)
          .single()
      ).data,
    ).toEqual({ work_phone: '+56 2 3333 4444', org_id: orgId, user_id: user.id });

    await page.getByLabel('Estado').fill('');
    await page.getByLabel('Teléfono personal').fill('   ');
    await page.getByRole('button', { name: 'Guardar cambios' }).click();
    await expect
      .poll(
        async () => (await service().from('profile_private').select('phone').eq('id', user.id).single()).data?.phone,
      )
      .toBeNull();
    expect(
      (await service().from('profiles').select('status_text').eq('id', user.id).single()).data?.status_text,
    ).toBeNull();
  });

  test('a new picture replaces the earlier object; a PDF is refused before any upload', async () => {
    const user = await makeUser('Karen Fuentes');
    await makeCompany(user, 'Fuentes Foto');
    const page = await openProfile(user);
    const input = page.getByTestId('avatar-input');

    await input.setInputFiles({ name: 'informe.pdf', mimeType: 'application/pdf', buffer: Buffer.from('%PDF-1.4') });
    await toast(page, 'Usa una imagen de hasta 5 MB.');
    expect((await service().storage.from('avatars').list(user.id)).data ?? []).toHaveLength(0);

    await input.setInputFiles({ name: 'Retrato.PNG', mimeType: 'image/png', buffer: PNG });
    await toast(page, 'Fotografía actualizada');
    const first = (await service().from('profiles').select('avatar_path').eq('id', user.id).single()).data
      ?.avatar_path as string;
    expect(first).toMatch(new RegExp(`^${user.id}/[0-9a-f-]{36}\\.png$`));

    await input.setInputFiles({ name: 'segunda', mimeType: 'image/png', buffer: PNG });
    await expect
      .poll(
        async () =>
          (await service().from('profiles').select('avatar_path').eq('id', user.id).single()).data?.avatar_path,
      )
      .toMatch(/\.segunda$/);
    await expect
      .poll(async () => ((await service().storage.from('avatars').list(user.id)).data ?? []).map((o) => o.name))
      .toEqual([expect.stringMatching(/\.segunda$/)]);
    await expect.poll(() => page.locator('img[src*="/storage/v1/object/sign/avatars/"]').count()).toBeGreaterThan(0);
  });

  test('the password rule and the confirmation are checked before the change', async () => {
    const user = await makeUser('Laura Vidal');
    await makeCompany(user, 'Vidal Ltda');
    const page = await openProfile(user);
    const change = page.getByRole('button', { name: 'Cambiar', exact: true });
    expect(await change.isDisabled()).toBe(true);
    await page.getByLabel('Nueva contraseña').fill('sinmayusculas1');
    await change.click();
    await page.getByRole('alert').filter({ hasText: 'Incluye mayúsculas, minúsculas y números.' }).waitFor();
    await page.getByLabel('Nueva contraseña').fill('OtraClave2028');
    await page.getByLabel('Confirmar').fill('OtraClave2029');
    await change.click();
    await page.getByRole('alert').filter({ hasText: 'Las contraseñas no coinciden.' }).waitFor();
    await page.getByLabel('Confirmar').fill('OtraClave2028');
    await change.click();
    await toast(page, 'Contraseña actualizada');
    const again = await user.client.auth.signInWithPassword({ email: user.email, password: 'OtraClave2028' });
    expect(again.error).toBeNull();
  });

  test('closing the other sessions signs out a second browser on its next refresh; this one stays', async () => {
    const user = await makeUser('Marta Aguilar');
    await makeCompany(user, 'Aguilar Ventas');
    const other = await newPage();
    await signIn(other, url(), user);
    await other.getByRole('navigation', { name: 'Navegación principal' }).waitFor();

    const page = await openProfile(user);
    const closeOthers = page.getByRole('button', { name: 'Cerrar las demás' });
    await expect.poll(() => closeOthers.isEnabled()).toBe(true);
    await closeOthers.click();
    await page
      .getByRole('dialog', { name: 'Cerrar otras sesiones' })
      .getByRole('button', { name: 'Cerrar sesiones' })
      .click();
    await toast(page, 'Sesiones cerradas');

    // The other browser keeps its token until it refreshes; force that refresh now.
    await other.evaluate(() => {
      const raw = localStorage.getItem('kavix-auth');
      if (!raw) return;
      const s = JSON.parse(raw);
      s.expires_at = Math.floor(Date.now() / 1000) - 10;
      localStorage.setItem('kavix-auth', JSON.stringify(s));
    });
    await other.reload();
    await other.getByRole('button', { name: 'Iniciar sesión' }).waitFor({ timeout: 15_000 });

    await page.reload();
    await page.getByRole('heading', { name: 'Mi perfil' }).waitFor();
    await page.getByRole('button', { name: 'Cerrar esta sesión' }).click();
    await page.getByRole('button', { name: 'Iniciar sesión' }).waitFor();
  });
});
