// Meetings in Chromium against the local backend: an instant meeting, its guest link, a guest's
// request made the way the guest web page makes it (an anonymous client) reaching the host's panel
// live and admitted; and joining by code a meeting of another company, refused.
import { beforeAll, describe, expect, test } from 'vitest';
import type { Page } from 'playwright-core';
import { newClient } from '../conformance/support';
import { makeCompany, makeUser, requireBackend, service, signIn, type TestUser, usePages } from './frame-support';

await requireBackend();

const toast = (page: Page, text: string) => page.getByText(text, { exact: true }).first().waitFor();

describe('meetings', () => {
  const { newPage, url } = usePages();
  let ana: TestUser, otro: TestUser;
  let orgId: string, otherOrgId: string;

  beforeAll(async () => {
    [ana, otro] = await Promise.all([makeUser('Ana Anfitriona'), makeUser('Otro Dueño')]);
    orgId = await makeCompany(ana, 'Reuniones Australes');
    otherOrgId = await makeCompany(otro, 'Empresa Ajena');
  });

  async function open(user: TestUser, path = '/reuniones'): Promise<Page> {
    const page = await newPage();
    await signIn(page, url(), user, path);
    await page.getByTestId('meetings-list').waitFor();
    return page;
  }

  test('a guest asks to enter through the guest link and the host admits them from the live panel', async () => {
    const page = await open(ana);
    await page.getByRole('button', { name: 'Reunión ahora' }).click();
    await expect.poll(() => new URL(page.url()).hash).toMatch(/^#\/reuniones\/[0-9a-f-]{36}\/sala$/);
    const meetingId = new URL(page.url()).hash.split('/')[2]!;
    const { data: row } = await service().from('meetings').select('org_id,title').eq('id', meetingId).single();
    expect(row).toEqual({ org_id: orgId, title: 'Reunión instantánea' });

    await page.goto(`${url()}#/reuniones/${meetingId}`);
    const panel = page.getByTestId('guest-panel');
    await panel.getByRole('button', { name: 'Generar enlace para invitados' }).click();
    await toast(page, 'Enlace para invitados listo');
    const shown = await panel.getByTestId('guest-link').textContent({ timeout: 40_000 });
    const token = shown!.split('/join/#')[1]!;
    expect(token).toMatch(/^[A-Za-z0-9_-]{43}$/);

    // The guest web page, without an account.
    const guestPage = newClient('anon');
    const info = await guestPage.rpc('guest_link_info', { p_token: token });
    expect(info.data).toMatchObject({ meeting_title: 'Reunión instantánea', require_approval: true });
    const asked = await guestPage.rpc('guest_request_entry', { p_token: token, p_display_name: 'Inés Externa' });
    expect(asked.data).toMatchObject({ status: 'waiting', meeting_id: meetingId });

    // Well within the panel's 30 s reload: the channel brings it.
    await panel.getByText('Sala de espera (1)').waitFor({ timeout: 15_000 });
    await panel.getByText('Inés Externa').waitFor();
    await panel.getByRole('button', { name: 'Admitir' }).click();
    await toast(page, 'Inés Externa puede entrar');
    await panel.getByText('Invitados externos').waitFor();
    await expect
      .poll(async () => {
        const { data } = await guestPage.rpc('guest_status', {
          p_guest: asked.data.guest_id,
          p_secret: asked.data.secret,
        });
        return (data as { status: string } | null)?.status;
      })
      .toBe('admitted');
  });

  test('joining by code a meeting of another company is refused and stays on the list', async () => {
    const made = await otro.client.rpc('create_meeting', { p_org: otherOrgId, p_title: 'Ajena', p_kind: 'instant' });
    const { data } = await service().from('meetings').select('invite_code').eq('id', made.data).single();
    const page = await open(ana);
    await page.getByRole('button', { name: 'Unirse con código' }).click();
    const dialog = page.getByRole('dialog', { name: 'Unirse con código' });
    await dialog
      .getByPlaceholder('Código o enlace kavix://reunion?codigo=…')
      .fill(`kavix://reunion?codigo=${data!.invite_code}`);
    await dialog.getByRole('button', { name: 'Unirme' }).click();
    await expect
      .poll(() => dialog.getByRole('alert').textContent())
      .toBe('No hay ninguna reunión con ese código en tus empresas.');
    expect(new URL(page.url()).hash).toBe('#/reuniones');
  });
});
