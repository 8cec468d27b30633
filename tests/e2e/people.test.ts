// Presence and notifications between members, each in a browser context of their own: what every
// page announces and hears on its company's channels, what its user menu shows, and its bell.
import { beforeAll, describe, expect, test } from 'vitest';
import type { Page } from 'playwright-core';
import { randomUUID } from 'node:crypto';
import {
  addMember,
  requireBackend,
  makeCompany,
  makeUser,
  rail,
  service,
  signIn,
  type TestUser,
  usePages,
} from './frame-support';
import { refused } from '../conformance/realtime-support';

await requireBackend();

type Meta = { idle?: boolean; call?: boolean; beat?: number };

// The realtime frames a page receives, to replay what its presence channel lists.
function recordFrames(page: Page): unknown[][] {
  const frames: unknown[][] = [];
  page.on('websocket', (ws) =>
    ws.on('framereceived', ({ payload }) => {
      if (typeof payload !== 'string') return;
      try {
        const frame = JSON.parse(payload);
        if (Array.isArray(frame)) frames.push(frame);
      } catch {
        /* not ours */
      }
    }),
  );
  return frames;
}

// The metas the channel lists for `key` after the frames received so far.
function listed(frames: unknown[][], topic: string, key: string): Meta[] {
  let metas: (Meta & { phx_ref?: string })[] = [];
  for (const [, , t, event, payload] of frames) {
    if (t !== `realtime:${topic}`) continue;
    const p = payload as Record<string, { metas: (Meta & { phx_ref: string })[] }> & { joins?: never; leaves?: never };
    if (event === 'presence_state') metas = p[key]?.metas ?? [];
    if (event === 'presence_diff') {
      const diff = payload as {
        joins: Record<string, { metas: (Meta & { phx_ref: string })[] }>;
        leaves: Record<string, { metas: { phx_ref: string }[] }>;
      };
      const gone = new Set((diff.leaves[key]?.metas ?? []).map((m) => m.phx_ref));
      metas = metas.filter((m) => !gone.has(m.phx_ref!)).concat(diff.joins[key]?.metas ?? []);
    }
  }
  return metas;
}

const userMenu = (page: Page) => page.getByRole('button', { name: 'Menú de usuario' });
async function presenceLine(page: Page): Promise<string | null> {
  await userMenu(page).click();
  const line = await page.getByTestId('presence-header').textContent();
  await page.keyboard.press('Escape');
  return line;
}

const bell = (page: Page) => page.getByRole('button', { name: 'Notificaciones' });
async function bellTitles(page: Page): Promise<string[]> {
  await bell(page).click();
  const panel = page.getByRole('dialog', { name: 'Notificaciones' });
  await panel.waitFor();
  const titles = await panel.locator('li span.font-semibold').allTextContents();
  await page.keyboard.press('Escape');
  return titles;
}

describe('people and notifications between members', () => {
  const { newPage, url } = usePages();
  let ana: TestUser, beto: TestUser, ciro: TestUser;
  let andes: string, otra: string;

  beforeAll(async () => {
    [ana, beto, ciro] = await Promise.all([makeUser('Ana Presente'), makeUser('Beto Mirador'), makeUser('Ciro Ajeno')]);
    andes = await makeCompany(ana, 'Andes Personas');
    otra = await makeCompany(ciro, 'Otra Empresa');
    await addMember(andes, beto);
    // Beto also works for Ciro's company; it is not the current one in his window.
    await addMember(otra, beto);
    await service().from('profiles').update({ last_org_id: andes }).eq('id', beto.id);
  });

  async function openAs(user: TestUser, opts: { clock?: boolean } = {}) {
    const page = await newPage();
    if (opts.clock) await page.clock.install();
    const frames = recordFrames(page);
    await signIn(page, url(), user);
    await rail(page).waitFor();
    return { page, frames };
  }

  test('B sees A come online, turn idle and go; a member of another company sees none of it', async () => {
    const b = await openAs(beto);
    const c = await openAs(ciro);
    const a = await openAs(ana, { clock: true });
    const topic = `org:${andes}`;

    await expect
      .poll(() => listed(b.frames, topic, ana.id), { timeout: 15_000 })
      .toEqual([expect.objectContaining({ idle: false, call: false })]);
    await expect.poll(() => presenceLine(a.page), { timeout: 15_000 }).toBe('Disponible');
    await expect.poll(() => presenceLine(b.page), { timeout: 15_000 }).toBe('Disponible');

    // Five minutes without input go by in A's window.
    await a.page.clock.fastForward('05:01');
    await expect.poll(() => listed(b.frames, topic, ana.id).map((m) => m.idle), { timeout: 20_000 }).toEqual([true]);
    await expect.poll(() => presenceLine(a.page), { timeout: 15_000 }).toBe('Ausente · automático');

    await a.page.context().close();
    await expect.poll(() => listed(b.frames, topic, ana.id), { timeout: 15_000 }).toEqual([]);

    expect(c.frames.some(([, , t]) => t === `realtime:${topic}`)).toBe(false);
    expect(listed(c.frames, `org:${otra}`, ana.id)).toEqual([]);
  });

  test("a notification for B reaches B's bell live and nowhere else; B's other company's stays out", async () => {
    const a = await openAs(ana);
    const b = await openAs(beto);
    const c = await openAs(ciro);
    expect(await bellTitles(b.page)).toEqual([]);
    expect(await bell(b.page).getAttribute('data-unread')).toBe('0');

    const make = (org: string, title: string) =>
      service().rpc('create_notification', {
        p_user: beto.id,
        p_org: org,
        p_kind: 'meeting_invite',
        p_title: title,
        p_body: 'Hoy a las 16:00',
        p_link: { meeting_id: randomUUID() },
      });
    expect((await make(otra, 'De la otra empresa')).error).toBeNull();
    expect((await make(andes, 'Te invitaron a una reunión')).error).toBeNull();

    await expect.poll(() => bell(b.page).getAttribute('data-unread'), { timeout: 15_000 }).toBe('1');
    expect(await bellTitles(b.page)).toEqual(['Te invitaron a una reunión']);
    expect(await bellTitles(a.page)).toEqual([]);
    expect(await bellTitles(c.page)).toEqual([]);

    // Opening it marks it read and follows its link.
    await bell(b.page).click();
    await b.page.getByRole('dialog', { name: 'Notificaciones' }).getByText('Te invitaron a una reunión').click();
    await expect.poll(() => new URL(b.page.url()).hash).toMatch(/^#\/reuniones\/[0-9a-f-]{36}$/);
    await expect.poll(() => bell(b.page).getAttribute('data-unread')).toBe('0');
    await expect
      .poll(
        async () =>
          (await service().from('notifications').select('read_at').eq('user_id', beto.id).eq('org_id', andes).single())
            .data?.read_at ?? null,
      )
      .not.toBeNull();
  });

  test('a notification inserted while the channel is away reaches the bell when the channel is back', async () => {
    const page = await newPage();
    // The page's realtime socket passes through the test, which records what the page sends and can
    // cut the connection.
    const sent: { at: number; frame: string }[] = [];
    let cut: (() => Promise<void>) | null = null;
    await page.routeWebSocket(/\/realtime\/v1\/websocket/, (ws) => {
      const server = ws.connectToServer();
      ws.onMessage((m) => {
        if (typeof m === 'string') sent.push({ at: Date.now(), frame: m });
        server.send(m);
      });
      server.onMessage((m) => ws.send(m));
      cut = () => ws.close({ code: 1006, reason: 'corte de red' });
    });
    await signIn(page, url(), beto);
    await rail(page).waitFor();
    const topic = `realtime:notif:${beto.id}:${andes}`;
    const joins = () => sent.filter((s) => s.frame.includes('"phx_join"') && s.frame.includes(topic));
    await expect.poll(() => joins().length, { timeout: 15_000 }).toBe(1);
    await expect.poll(() => bell(page).getAttribute('data-unread')).toBe('0');

    await cut!();
    expect(
      (
        await service().rpc('create_notification', {
          p_user: beto.id,
          p_org: andes,
          p_kind: 'dm',
          p_title: 'Mientras volvías',
          p_body: null,
          p_link: {},
        })
      ).error,
    ).toBeNull();
    const insertedAt = Date.now();

    await expect.poll(() => bell(page).getAttribute('data-unread'), { timeout: 20_000 }).toBe('1');
    expect(await bellTitles(page)).toContain('Mientras volvías');
    // It came with the catch-up after the new join, not through the channel.
    expect(joins().length).toBeGreaterThan(1);
    expect(joins()[1]!.at).toBeGreaterThan(insertedAt);
  });

  test("a suspended member's join of the company's presence channel is refused", async () => {
    const dani = await makeUser('Dani Suspendida');
    await addMember(andes, dani);
    await service().from('memberships').update({ status: 'suspended' }).eq('org_id', andes).eq('user_id', dani.id);

    const page = await newPage();
    await signIn(page, url(), dani);
    await page.getByRole('heading', { name: /Hola, Dani/ }).waitFor();

    await dani.client.realtime.setAuth();
    const topic = `org:${andes}`;
    const reason = await refused(dani.client.channel(topic, { config: { private: true, presence: { key: dani.id } } }));
    expect(reason).toBe(`No autorizado: no tienes permiso para leer el canal ${topic}`);
    dani.client.realtime.disconnect();
  });
});
