// The meeting room in Chromium with fake camera and microphone, against the local backend and
// kavix-media: members meet and see each other's video, a leaver disappears for the others (and is
// marked gone at the backend), and the host's end sends everyone else to the meeting's page.
import { describe, expect, test } from 'vitest';
import type { Page } from 'playwright-core';
import { service, type TestUser } from './frame-support';
import { enterRoom, headcount, makeCrew, requireMedia, useRoomPages, waitForCameras } from './room-support';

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

    // Carla leaves: the others lose her tile and hear about it; the backend marks her gone.
    const [hostPage, betoPage, carlaPage] = opened as [Page, Page, Page];
    const [host, beto, carla] = users as [TestUser, TestUser, TestUser];
    await carlaPage.getByRole('button', { name: 'Salir', exact: true }).click();
    await carlaPage.waitForURL((u) => u.hash === '#/reuniones');
    for (const [page, self, other] of [
      [hostPage, host, beto],
      [betoPage, beto, host],
    ] as const) {
      await waitForCameras(page, self.id, [other.id]);
      await expect.poll(() => headcount(page)).toBe(2);
      await toast(page, 'Carla Dos salió').waitFor();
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

    await hostPage!.getByRole('button', { name: 'Finalizar para todos' }).click();
    await hostPage!.getByRole('dialog').getByRole('button', { name: 'Finalizar' }).click();
    await hostPage!.waitForURL((u) => u.hash === `#/reuniones/${crew.meetingId}`);
    for (const page of others) {
      await page.waitForURL((u) => u.hash === `#/reuniones/${crew.meetingId}`);
      await toast(page, 'El anfitrión finalizó la reunión').waitFor();
    }
    const row = await service().from('meetings').select('status').eq('id', crew.meetingId).single();
    expect(row.data!.status).toBe('ended');
  });
});
