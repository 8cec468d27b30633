// The meeting room in Chromium with fake camera and microphone, against the local backend and
// kavix-media: members meet and see each other's video, a leaver disappears for the others (and is
// marked gone at the backend), and the host's end sends everyone else to the meeting's page.
import { describe, expect, test } from 'vitest';
import type { Page } from 'playwright-core';
import { service, signIn, type TestUser } from './frame-support';
import {
  enterRoom,
  headcount,
  joinFromLobby,
  makeCrew,
  requireMedia,
  roomPath,
  useRoomPages,
  waitForCameras,
  waitForLiveMedia,
} from './room-support';

await requireMedia();

const pages = useRoomPages();

async function everyoneIn(users: TestUser[], meetingId: string): Promise<Page[]> {
  const opened: Page[] = [];
  for (const user of users) {
    const page = await pages.newPage();
    await enterRoom(page, pages.url(), user, meetingId);
    opened.push(page);
  }
  return opened;
}

const toast = (page: Page, text: string) => page.getByRole('status').filter({ hasText: text });

describe('the meeting room', () => {
  test('three members join one meeting and each sees the other two; a leaver disappears for the others', async () => {
    const crew = await makeCrew(['Beto Uno', 'Carla Dos']);
    const users = [crew.host, ...crew.members];
    const opened = await everyoneIn(users, crew.meetingId);
    for (const [i, page] of opened.entries()) {
      const self = users[i]!;
      await waitForCameras(
        page,
        self.id,
        users.filter((u) => u !== self).map((u) => u.id),
      );
      await expect.poll(() => headcount(page)).toBe(3);
    }
    // Each keeps decoding the other two and hears both.
    for (const [i, page] of opened.entries()) {
      const self = users[i]!;
      await waitForLiveMedia(
        page,
        self.id,
        users.filter((u) => u !== self).map((u) => u.id),
      );
    }

    // Carla leaves: the others lose her tile and hear about it; the backend marks her gone.
    const [hostPage, betoPage, carlaPage] = opened as [Page, Page, Page];
    const [host, beto, carla] = users as [TestUser, TestUser, TestUser];
    // The notices last a few seconds: both pages are watched from the moment she leaves.
    const told = Promise.all([hostPage, betoPage].map((page) => toast(page, 'Carla Dos salió').waitFor()));
    await carlaPage.getByRole('button', { name: 'Salir', exact: true }).click();
    await carlaPage.waitForURL((u) => u.hash === '#/reuniones');
    await told;
    for (const [page, self, other] of [
      [hostPage, host, beto],
      [betoPage, beto, host],
    ] as const) {
      await waitForCameras(page, self.id, [other.id]);
      await expect.poll(() => headcount(page)).toBe(2);
    }
    await expect
      .poll(
        async () =>
          (
            await service()
              .from('meeting_participants')
              .select('left_at')
              .eq('meeting_id', crew.meetingId)
              .eq('user_id', carla.id)
              .single()
          ).data?.left_at ?? null,
      )
      .not.toBeNull();
    const present = await service()
      .from('meeting_participants')
      .select('user_id')
      .eq('meeting_id', crew.meetingId)
      .not('joined_at', 'is', null)
      .is('left_at', null);
    expect(present.data!.map((r) => r.user_id).sort()).toEqual([host.id, beto.id].sort());
  });

  test('the host ends the meeting for all: the others land on its page with the notice', async () => {
    const crew = await makeCrew(['Diego Tres', 'Elena Cuatro']);
    const users = [crew.host, ...crew.members];
    const [hostPage, ...others] = await everyoneIn(users, crew.meetingId);
    for (const page of others) await expect.poll(() => headcount(page)).toBe(3);

    const told = Promise.all(
      others.map(async (page) => {
        await toast(page, 'El anfitrión finalizó la reunión').waitFor();
        await page.waitForURL((u) => u.hash === `#/reuniones/${crew.meetingId}`);
      }),
    );
    await hostPage!.getByRole('button', { name: 'Finalizar para todos' }).click();
    await hostPage!.getByRole('dialog').getByRole('button', { name: 'Finalizar' }).click();
    await hostPage!.waitForURL((u) => u.hash === `#/reuniones/${crew.meetingId}`);
    await told;
    const row = await service().from('meetings').select('status').eq('id', crew.meetingId).single();
    expect(row.data!.status).toBe('ended');
  });

  test('audio=1 joins with the camera off; the shortcuts switch microphone and camera', async () => {
    const crew = await makeCrew([]);
    const page = await pages.newPage();
    await signIn(page, pages.url(), crew.host, `${roomPath(crew.meetingId)}?audio=1`);
    await page.getByText('Cámara apagada').waitFor();
    await joinFromLobby(page);
    const footer = page.locator('footer');
    await footer.getByRole('button', { name: 'Encender cámara' }).waitFor();
    await footer.getByRole('button', { name: 'Silenciar micrófono' }).waitFor();

    await page.keyboard.press('Control+Shift+A');
    const muted = page.getByRole('button', { name: /^Estás silenciado · Ctrl⇧A para hablar$/ });
    await muted.waitFor();
    await page.keyboard.press('Control+Shift+V');
    await footer.getByRole('button', { name: 'Apagar cámara' }).waitFor();
    await muted.click();
    await footer.getByRole('button', { name: 'Silenciar micrófono' }).waitFor();
    await muted.waitFor({ state: 'detached' });
    const stored = await page.evaluate(() => localStorage.getItem('kavix-call-prefs'));
    expect(JSON.parse(stored ?? '{}').video).not.toBe(false);
  });
});
