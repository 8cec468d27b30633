// Links in their browser form (the page's address: `/auth-callback?code=…`, `/invite?token=…`): the
// recovery mail's link leads to the new-password page, an invitation link waits for the sign-in.
import { describe, expect, test } from 'vitest';
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { newClient } from '../conformance/support';
import { requireBackend, inviteToken, makeCompany, makeUser, rail, roleId, usePages } from './frame-support';

await requireBackend();

function outboxDir(): string {
  const dataDir = process.env.KAVIX_TEST_DATA_DIR ?? new URL('../../.local/test-run', import.meta.url).pathname;
  return join(dataDir, 'outbox');
}

// The link of the newest mail to `email` in the backend's outbox, once it is there.
async function mailedLink(email: string): Promise<string> {
  let link: string | undefined;
  await expect
    .poll(() => {
      const mails = readdirSync(outboxDir())
        .filter((f) => f.endsWith('.json') && !f.startsWith('.'))
        .map(
          (f) =>
            JSON.parse(readFileSync(join(outboxDir(), f), 'utf8')) as { to: string; link: string; created_at: number },
        )
        .filter((m) => m.to === email)
        .sort((a, b) => a.created_at - b.created_at);
      link = mails.at(-1)?.link;
      return link;
    })
    .toBeTruthy();
  return link!;
}

async function fillSignIn(page: Page, email: string, password: string) {
  await page.getByLabel('Correo electrónico').fill(email);
  await page.getByLabel('Contraseña').fill(password);
  await page.getByRole('button', { name: 'Iniciar sesión' }).click();
}

describe('deep links in the browser', () => {
  const { newPage, url } = usePages();

  test("the recovery mail's link opens the new-password page, and the new password signs in", async () => {
    const ana = await makeUser('Ana Recupera');
    const page = await newPage();
    await page.goto(`${url()}#/recuperar`);
    await page.getByLabel('Correo electrónico').fill(ana.email);
    await page.getByRole('button', { name: 'Enviar enlace' }).click();
    await page.getByText(`Si existe una cuenta con ${ana.email}`).waitFor();

    const link = await mailedLink(ana.email);
    expect(new URL(link).searchParams.get('redirect_to')).toBe(`${url()}auth-callback`);
    await page.goto(link);
    await page.getByRole('heading', { name: 'Nueva contraseña' }).waitFor();
    // The link is gone from the address: a reload does not use its code again.
    expect(new URL(page.url()).pathname).toBe('/');

    await page.getByLabel('Contraseña').fill('Recuperada-2027');
    await page.getByRole('button', { name: 'Guardar contraseña' }).click();
    await page.getByRole('heading', { name: /^Hola, Ana/ }).waitFor();

    const again = await newPage();
    await again.goto(url());
    await fillSignIn(again, ana.email, 'Recuperada-2027');
    await again.getByRole('heading', { name: /^Hola, Ana/ }).waitFor();
    expect(
      (await newClient('anon').auth.signInWithPassword({ email: ana.email, password: ana.password })).error?.status,
    ).toBe(400);
  });

  test('a used recovery link shows that it expired and leaves the user where they were', async () => {
    const bea = await makeUser('Bea Recupera');
    const page = await newPage();
    await page.goto(`${url()}#/recuperar`);
    await page.getByLabel('Correo electrónico').fill(bea.email);
    await page.getByRole('button', { name: 'Enviar enlace' }).click();
    await page.getByText(`Si existe una cuenta con ${bea.email}`).waitFor();
    const link = await mailedLink(bea.email);
    await page.goto(link);
    await page.getByRole('heading', { name: 'Nueva contraseña' }).waitFor();

    const other = await newPage();
    await other.goto(link);
    await other.getByText('El enlace expiró o ya fue usado. Solicita uno nuevo.').waitFor();
    await other.getByRole('button', { name: 'Iniciar sesión' }).waitFor();
  });

  test('an invitation link opened signed out waits for the sign-in, then joins the company once', async () => {
    const owner = await makeUser('Olga Dueña');
    const org = await makeCompany(owner, 'Gamma Enlaces');
    const carlos = await makeUser('Carlos Invitado');
    const token = await inviteToken(org, carlos.email, await roleId(org, 'worker'), owner.id);
    const page = await newPage();
    await page.goto(`${url()}invite?token=${token}`);
    await page.getByText('Inicia sesión para abrir el enlace.').waitFor();
    await fillSignIn(page, carlos.email, carlos.password);
    await page.getByText('Te uniste a la empresa').waitFor();
    await rail(page).waitFor();
    expect(new URL(page.url()).hash).toBe('#/');
    const { data } = await carlos.client.from('memberships').select('org_id').eq('user_id', carlos.id);
    expect(data).toEqual([{ org_id: org }]);
    // A reload does not bring the link back.
    await page.reload();
    await rail(page).waitFor();
    expect(await page.getByText('Te uniste a la empresa').count()).toBe(0);
  });

  test('a link with a missing part is reported and nothing is done', async () => {
    const dora = await makeUser('Dora Enlace');
    await makeCompany(dora, 'Delta Enlaces');
    const page = await newPage();
    await page.goto(`${url()}invite`);
    await page
      .getByText('No se pudo abrir el enlace: no es un enlace válido de KAVIX o le falta información.')
      .waitFor();
    await fillSignIn(page, dora.email, dora.password);
    await rail(page).waitFor();
    expect(await page.getByText('Te uniste a la empresa').count()).toBe(0);
  });
});
