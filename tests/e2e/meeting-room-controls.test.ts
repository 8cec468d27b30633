// The call's own controls in Chromium against kavix-backend and kavix-media, with fake camera and
// microphone: the chat, the host's mute and removal, a guest let in from the waiting room, and the
// quality panel's figures.
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { newClient } from '../conformance/support';
import { Participant, servePage } from '../media/support';
import { service, type TestUser } from './frame-support';
import { enterRoom, makeCrew, requireMedia, useRoomPages, waitForCameras, type Crew } from './room-support';

await requireMedia();
const pages = useRoomPages();

type InCall = { user: TestUser; page: Page };

async function joinAll(crew: Crew): Promise<InCall[]> {
  const everyone = [crew.host, ...crew.members];
  const inCall: InCall[] = [];
  for (const user of everyone) {
    const page = await pages.newPage();
    await enterRoom(page, pages.url(), user, crew.meetingId);
    inCall.push({ user, page });
  }
  for (const { user, page } of inCall) {
    await waitForCameras(
      page,
      user.id,
      everyone.filter((u) => u.id !== user.id).map((u) => u.id),
    );
  }
  return inCall;
}

// The calls of one test, left when it ends so that the next test's pages have the machine.
const ownPages: Page[] = [];
async function joinOwn(crew: Crew): Promise<InCall[]> {
  const joined = await joinAll(crew);
  ownPages.push(...joined.map((c) => c.page));
  return joined;
}
async function leaveOwn(): Promise<void> {
  for (const page of ownPages.splice(0)) await page.context().close();
}

// Opens a side panel by its control-bar button, unless it is already the open one.
async function openPanel(page: Page, button: string, title: string | RegExp): Promise<void> {
  if (await page.getByText(title).first().isVisible()) return;
  await page.getByRole('button', { name: button, exact: true }).click();
  await page.getByText(title).first().waitFor();
}

const toast = (page: Page, text: string) => page.getByRole('status').filter({ hasText: text });
const row = (page: Page, identity: string) => page.locator(`li[data-participant="${identity}"]`);

async function chatMessages(page: Page): Promise<{ sender: string; text: string }[]> {
  return page.locator('[data-chat-message]').evaluateAll((entries) =>
    entries.map((e) => ({
      sender: e.querySelector('[data-chat-sender]')?.textContent ?? '',
      text: e.lastElementChild?.textContent ?? '',
    })),
  );
}

describe('in the call', () => {
  let crew: Crew;
  let inCall: InCall[];
  beforeAll(async () => {
    crew = await makeCrew(['Beto Brito', 'Carla Cortés'], 'Controles de la sala');
    inCall = await joinAll(crew);
  }, 180_000);
  afterAll(async () => {
    for (const { page } of inCall ?? []) await page.context().close();
  });

  it('the chat reaches everyone under the sender’s name, and counts as unread where it is closed', async () => {
    const [host, beto, carla] = inCall as [InCall, InCall, InCall];
    await openPanel(beto.page, 'Chat', 'Chat de la llamada');
    const input = beto.page.getByRole('textbox', { name: 'Mensaje de la reunión' });
    await input.fill('Hola a todos, soy Beto');
    await input.press('Enter');
    await expect.poll(() => input.inputValue()).toBe('');

    for (const { page } of [host, carla]) {
      // The badge of the closed chat, then the message itself.
      await page.getByRole('button', { name: 'Chat', exact: true }).filter({ hasText: '1' }).waitFor();
      await openPanel(page, 'Chat', 'Chat de la llamada');
      await expect.poll(() => chatMessages(page)).toEqual([{ sender: 'Beto Brito', text: 'Hola a todos, soy Beto' }]);
    }

    const reply = carla.page.getByRole('textbox', { name: 'Mensaje de la reunión' });
    await reply.fill('Hola Beto');
    await reply.press('Enter');
    const both = [
      { sender: 'Beto Brito', text: 'Hola a todos, soy Beto' },
      { sender: 'Carla Cortés', text: 'Hola Beto' },
    ];
    for (const { page } of inCall) await expect.poll(() => chatMessages(page), { timeout: 15_000 }).toEqual(both);
  });

  it('a pinned tile takes the large place beside the strip, and its pin again returns to the grid', async () => {
    const [host, beto, carla] = inCall as [InCall, InCall, InCall];
    const stage = host.page.locator('[data-stage]');
    await expect.poll(() => stage.getAttribute('data-stage')).toBe('grid');
    const betoTile = host.page.locator(`[data-participant="${beto.user.id}"][data-source="camera"]`);
    await betoTile.hover();
    await betoTile.getByRole('button', { name: 'Fijar a Beto Brito' }).click();
    await expect.poll(() => stage.getAttribute('data-stage')).toBe('focus');
    const strip = host.page.getByTestId('stage-strip');
    await expect
      .poll(() =>
        strip.locator('[data-participant]').evaluateAll((t) => t.map((e) => e.getAttribute('data-participant'))),
      )
      .toEqual([host.user.id, carla.user.id]);
    const focus = host.page.locator('[data-stage] [data-participant]:not([data-testid="stage-strip"] *)');
    expect(await focus.getAttribute('data-participant')).toBe(beto.user.id);
    await focus.hover();
    await focus.getByRole('button', { name: 'Dejar de fijar' }).click();
    await expect.poll(() => stage.getAttribute('data-stage')).toBe('grid');
  });

  it('the quality panel shows what is sent and received, with figures', async () => {
    const [host] = inCall as [InCall];
    await openPanel(host.page, 'Calidad de la llamada', 'Latencia con el servidor (ida y vuelta)');
    const panel = host.page.locator('section').filter({ hasText: 'Envías' });
    await panel
      .getByText(/^Cámara/)
      .first()
      .waitFor({ timeout: 20_000 });
    // Rates need two samples: wait for a non-zero camera rate, and for both others' cameras received.
    await expect
      .poll(
        () =>
          host.page.evaluate(() => {
            const tables = [...document.querySelectorAll('section')];
            const sent = tables.find((s) => s.textContent?.includes('Envías'))?.textContent ?? '';
            const got = tables.find((s) => s.textContent?.includes('Recibes'))?.textContent ?? '';
            return {
              sendsCamera: /Cámara[^]*?\d+×\d+[^]*?[1-9]\d* kbps/.test(sent),
              receivesBeto: /Beto Brito\s*Cámara/.test(got),
              receivesCarla: /Carla Cortés\s*Cámara/.test(got),
              lossShown: /% pérd\. · \d+ ms/.test(got),
            };
          }),
        { timeout: 20_000 },
      )
      .toEqual({ sendsCamera: true, receivesBeto: true, receivesCarla: true, lossShown: true });
  });
});

describe('a shared screen', () => {
  afterEach(leaveOwn);

  it('takes the large place for the others in both modes, shows the sharer a note instead, and leaves with the share', async () => {
    const crew = await makeCrew(['Beto Brito'], 'Presentación');
    const [host, beto] = (await joinOwn(crew)) as [InCall, InCall];
    await beto.page.getByRole('button', { name: 'Compartir pantalla' }).first().click();
    await beto.page.getByRole('menuitem').first().click();

    const stage = host.page.locator('[data-stage]');
    const shareTile = host.page.locator(`[data-participant="${beto.user.id}"][data-source="screen_share"]`);
    await expect.poll(() => stage.getAttribute('data-stage'), { timeout: 20_000 }).toBe('focus');
    await host.page.waitForFunction(
      (id) => {
        const v = document.querySelector<HTMLVideoElement>(
          `[data-participant="${id}"][data-source="screen_share"] video`,
        );
        return v !== null && v.videoWidth > 0;
      },
      beto.user.id,
      { timeout: 20_000 },
    );
    expect(await shareTile.getByText('Pantalla de Beto Brito').count()).toBe(1);
    expect(await host.page.getByTestId('stage-strip').locator('[data-participant]').count()).toBe(2);

    await host.page.getByRole('button', { name: 'Cambiar a vista de orador' }).click();
    await host.page.getByRole('button', { name: 'Cambiar a vista de galería' }).waitFor();
    expect(await stage.getAttribute('data-stage')).toBe('focus');
    expect(await shareTile.count()).toBe(1);
    expect(await host.page.getByTestId('stage-strip').locator('[data-source="screen_share"]').count()).toBe(0);

    const own = beto.page.locator(`[data-participant="${beto.user.id}"][data-source="screen_share"]`);
    await own.getByText('Estás presentando tu pantalla').waitFor();
    expect(await own.locator('video').count()).toBe(0);

    await beto.page.getByRole('button', { name: 'Dejar de compartir' }).click();
    await shareTile.waitFor({ state: 'detached', timeout: 15_000 });
    // Back in speaker mode without a share: the other participant's camera is the focus.
    await expect
      .poll(() =>
        host.page
          .locator('[data-stage] [data-participant]:not([data-testid="stage-strip"] *)')
          .first()
          .getAttribute('data-source'),
      )
      .toBe('camera');
    await host.page.getByRole('button', { name: 'Cambiar a vista de galería' }).click();
    await expect.poll(() => stage.getAttribute('data-stage')).toBe('grid');
  }, 120_000);
});

describe('the host', () => {
  afterEach(leaveOwn);

  it('mutes one participant and removes another, who sees why', async () => {
    const crew = await makeCrew(['Dora Díaz', 'Emilio Erazo'], 'Moderación');
    const [host, dora, emilio] = (await joinOwn(crew)) as [InCall, InCall, InCall];
    await openPanel(host.page, 'Participantes', /^Participantes \(/);

    // Nobody but the host has host buttons.
    await openPanel(dora.page, 'Participantes', /^Participantes \(/);
    await row(dora.page, emilio.user.id).waitFor();
    expect(await row(dora.page, emilio.user.id).getByRole('button').count()).toBe(0);

    await host.page.getByRole('button', { name: 'Silenciar a Dora Díaz' }).click();
    await toast(host.page, 'Dora Díaz silenciado').waitFor();
    await row(host.page, dora.user.id).getByRole('img', { name: 'Micrófono apagado' }).waitFor();
    await host.page.getByRole('button', { name: 'Silenciar a Dora Díaz' }).waitFor({ state: 'detached' });
    // Dora's own tile shows her microphone off.
    await dora.page
      .locator(`[data-participant="${dora.user.id}"][data-source="camera"]`)
      .getByRole('img', { name: 'Micrófono apagado' })
      .waitFor();

    await host.page.getByRole('button', { name: 'Quitar a Emilio Erazo' }).click();
    const dialog = host.page.getByRole('dialog');
    await dialog.getByText('Emilio Erazo saldrá de la llamada. Podrá volver a entrar si sigue invitado.').waitFor();
    await dialog.getByRole('button', { name: 'Quitar' }).click();
    await toast(host.page, 'Emilio Erazo salió de la llamada').waitFor();
    await toast(emilio.page, 'El anfitrión te quitó de la llamada').waitFor({ timeout: 15_000 });
    await emilio.page.waitForURL(/#\/reuniones$/, { timeout: 15_000 });
    await row(host.page, emilio.user.id).waitFor({ state: 'detached', timeout: 15_000 });
    await waitForCameras(dora.page, dora.user.id, [host.user.id]);
  }, 120_000);

  it('admits a waiting guest, who joins with a guest grant and is listed as external, then removes them', async () => {
    const crew = await makeCrew([], 'Con invitados');
    const [host] = (await joinOwn(crew)) as [InCall];
    const link = await crew.host.client.rpc('create_guest_link', { p_meeting: crew.meetingId });
    expect(link.error).toBeNull();
    const anon = newClient('anon');
    const asked = await anon.rpc('guest_request_entry', {
      p_token: (link.data as { token: string }).token,
      p_display_name: 'Lucía Externa',
    });
    expect(asked.error).toBeNull();
    const entry = asked.data as { guest_id: string; secret: string; status: string };
    expect(entry.status).toBe('waiting');

    // The host hears of the guest once, with the badge, and admits from the announcement.
    const announced = toast(host.page, 'Lucía Externa (invitado externo) quiere entrar');
    await announced.waitFor({ timeout: 40_000 });
    await host.page.getByRole('button', { name: 'Invitados externos' }).filter({ hasText: '1' }).waitFor();
    await announced.getByRole('button', { name: 'Admitir' }).click();
    await expect
      .poll(
        async () => (await service().from('meeting_guests').select('status').eq('id', entry.guest_id).single()).data,
      )
      .toEqual({ status: 'admitted' });

    // The guest page's own step: the grant for the admitted guest, then the media room.
    const granted = await anon.functions.invoke('livekit-token', {
      body: { meeting_id: crew.meetingId, action: 'join', guest_id: entry.guest_id, guest_secret: entry.secret },
    });
    expect(granted.error).toBeNull();
    const grant = granted.data as { url: string; token: string };
    const guestSite = await servePage(Number(process.env.KAVIX_TEST_PORT ?? 54321) + 9);
    try {
      const guestPage = await pages.newPage();
      ownPages.push(guestPage);
      await guestPage.goto(guestSite.url);
      await guestPage.waitForFunction(() => (window as unknown as { kx?: unknown }).kx !== undefined);
      const guest = new Participant(`guest-${entry.guest_id}`, guestPage);
      expect(await guest.join(grant.url, grant.token)).toBe(true);

      const identity = `guest-${entry.guest_id}`;
      await openPanel(host.page, 'Participantes', /^Participantes \(/);
      const guestRow = row(host.page, identity);
      await guestRow.getByText('Lucía Externa').waitFor({ timeout: 20_000 });
      await guestRow.getByText('Externo').waitFor();
      await waitForCameras(host.page, crew.host.id, [identity]);

      await guestRow.getByRole('button', { name: 'Quitar a Lucía Externa' }).click();
      await host.page.getByRole('dialog').getByRole('button', { name: 'Quitar' }).click();
      await toast(host.page, 'Lucía Externa salió de la llamada').waitFor();
      expect(await guest.waitFor({ type: 'disconnected' }, 15_000)).toMatchObject({ reason: 'PARTICIPANT_REMOVED' });
      const after = await service().from('meeting_guests').select('status').eq('id', entry.guest_id).single();
      expect(after.data).toEqual({ status: 'removed' });
      await guestRow.waitFor({ state: 'detached', timeout: 15_000 });
    } finally {
      await leaveOwn();
      await guestSite.close();
    }
  }, 120_000);
});
