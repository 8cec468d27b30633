// The home screen and the search palette in Chromium against the local backend: the palette finds a
// person, a conversation and a word inside a message, never a message of a conversation the user is
// not in (through the page or the client); the member's choice of widgets survives a reload; a
// section opened for the first time loads its own chunk and shows its screen.
import { randomUUID } from 'node:crypto';
import { describe, expect, test } from 'vitest';
import type { Page } from 'playwright-core';
import {
  addMember,
  makeCompany,
  makeUser,
  rail,
  requireBackend,
  service,
  signIn,
  usePages,
  type TestUser,
} from './frame-support';

await requireBackend();

describe('home', () => {
  const { newPage, url } = usePages();

  async function say(user: TestUser, orgId: string, conversationId: string, body: string) {
    const { error } = await user.client
      .from('messages')
      .insert({ id: randomUUID(), org_id: orgId, conversation_id: conversationId, sender_id: user.id, body });
    if (error) throw new Error(`message: ${error.message}`);
  }

  async function group(owner: TestUser, orgId: string, name: string, members: TestUser[]) {
    const { data, error } = await owner.client.rpc('create_conversation', {
      p_org: orgId,
      p_kind: 'group',
      p_name: name,
      p_members: members.map((m) => m.id),
    });
    if (error) throw new Error(`create_conversation: ${error.message}`);
    return data as string;
  }

  async function open(user: TestUser, path = '/'): Promise<Page> {
    const page = await newPage();
    await signIn(page, url(), user, path);
    await page.getByRole('heading', { name: 'Inicio' }).waitFor();
    return page;
  }

  const palette = (page: Page) => page.getByRole('dialog', { name: 'Buscar' });
  const field = (page: Page) => palette(page).getByRole('textbox', { name: 'Buscar personas, canales y mensajes' });
  const results = (page: Page, group: string) => palette(page).getByRole('group', { name: group }).getByRole('option');

  test('the palette finds a person, a conversation and a word in a message, never a message of a conversation the user is not in', async () => {
    const ana = await makeUser('Ana Quiroga');
    const bruno = await makeUser('Bruno Zúñiga');
    const carla = await makeUser('Carla Vidal');
    const orgId = await makeCompany(ana, 'Quiroga Obras');
    await addMember(orgId, bruno);
    await addMember(orgId, carla);
    const shared = await group(ana, orgId, 'Obra Pehuén', [bruno]);
    const hidden = await group(bruno, orgId, 'Pehuén reservado', [carla]);
    await say(ana, orgId, shared, 'Los planos del viaducto llegan el lunes');
    await say(bruno, orgId, hidden, 'El viaducto reservado no se comenta');

    const page = await open(ana);
    await page.keyboard.press('Control+k');
    await field(page).fill('zuniga');
    await expect
      .poll(() => results(page, 'Personas').allTextContents())
      .toEqual([expect.stringContaining('Bruno Zúñiga')]);

    await field(page).fill('Pehuén');
    await expect.poll(() => results(page, 'Conversaciones').allTextContents()).toEqual(['Obra PehuénGrupo']);

    await field(page).fill('viaducto');
    await expect
      .poll(() => results(page, 'Mensajes').allTextContents())
      .toEqual([expect.stringMatching(/^Los planos del viaducto llegan el lunes#Obra Pehuén · /)]);
    expect(await palette(page).getByText('reservado').count()).toBe(0);

    // Through the client directly, the same reads give nothing of the conversation Ana is not in.
    const words = await ana.client
      .from('messages')
      .select('id,body')
      .eq('org_id', orgId)
      .textSearch('search', 'reservado', { type: 'websearch', config: 'spanish' });
    expect(words.error).toBeNull();
    expect(words.data).toEqual([]);
    const names = await ana.client.from('conversations').select('id').eq('org_id', orgId).ilike('name', '%reservado%');
    expect(names.data).toEqual([]);
    const byId = await ana.client.from('messages').select('id').eq('conversation_id', hidden);
    expect(byId.data).toEqual([]);
    // Carla, who is in it, finds it.
    const hers = await carla.client
      .from('messages')
      .select('body')
      .textSearch('search', 'reservado', { type: 'websearch', config: 'spanish' });
    expect(hers.data).toEqual([{ body: 'El viaducto reservado no se comenta' }]);

    // Enter opens the highlighted message in its conversation.
    await field(page).press('Enter');
    await expect.poll(() => palette(page).count()).toBe(0);
    await expect.poll(() => new URL(page.url()).hash).toMatch(new RegExp(`^#/chat/${shared}\\?m=`));

    // The title bar's field opens it too, empty.
    await page.getByRole('button', { name: /^Buscar/ }).click();
    await expect.poll(() => field(page).inputValue()).toBe('');
  });

  test("the member's choice of widgets is stored and survives a reload", async () => {
    const ana = await makeUser('Ana Rivas');
    const orgId = await makeCompany(ana, 'Rivas Panel');
    const page = await open(ana);
    for (const name of [
      'Próximas reuniones',
      'Actividad reciente',
      'Tus equipos',
      'Accesos rápidos',
      'Agenda de hoy',
      'Mensajes pendientes',
    ])
      await page.getByRole('region', { name }).waitFor();

    await page.getByRole('button', { name: 'Personalizar' }).click();
    const dialog = page.getByRole('dialog', { name: 'Personalizar Inicio' });
    await dialog.getByRole('checkbox', { name: 'Accesos rápidos' }).uncheck();
    await dialog.getByRole('checkbox', { name: 'Agenda de hoy' }).uncheck();
    await dialog.getByRole('button', { name: 'Guardar' }).click();
    await expect.poll(() => page.getByRole('region', { name: 'Accesos rápidos' }).count()).toBe(0);

    const { data } = await service()
      .from('memberships')
      .select('dashboard')
      .eq('org_id', orgId)
      .eq('user_id', ana.id)
      .single();
    expect(data).toEqual({ dashboard: { widgets: ['meetings', 'activity', 'teams', 'messages'] } });

    await page.reload();
    await page.getByRole('region', { name: 'Mensajes pendientes' }).waitFor();
    expect(await page.getByRole('region', { name: 'Accesos rápidos' }).count()).toBe(0);
    expect(await page.getByRole('region', { name: 'Agenda de hoy' }).count()).toBe(0);

    // Another member cannot write Ana's choice.
    const intruder = await makeUser('Iván Intruso');
    await addMember(orgId, intruder);
    const attempt = await intruder.client
      .from('memberships')
      .update({ dashboard: { widgets: [] } })
      .eq('org_id', orgId)
      .eq('user_id', ana.id)
      .select('id');
    expect(attempt.error).toBeNull();
    expect(attempt.data).toEqual([]);
  });

  test("the widgets show the member's meeting, teams, agenda and unread messages from the backend", async () => {
    const ana = await makeUser('Ana Lagos');
    const bruno = await makeUser('Bruno Lagos');
    const orgId = await makeCompany(ana, 'Lagos Panel');
    await addMember(orgId, bruno);
    const units = await service()
      .from('org_units')
      .insert([
        { org_id: orgId, name: 'Cuadrilla Sur', kind: 'team', is_archived: false },
        { org_id: orgId, name: 'Cuadrilla Vieja', kind: 'team', is_archived: true },
      ])
      .select('id,name');
    if (units.error) throw new Error(units.error.message);
    await service()
      .from('org_unit_members')
      .insert((units.data as { id: string }[]).map((u) => ({ unit_id: u.id, user_id: bruno.id, org_id: orgId })));
    const start = new Date(Date.now() + 30 * 60_000);
    const meeting = await ana.client.rpc('create_meeting', { p_org: orgId, p_title: 'Obra al día', p_kind: 'instant' });
    if (meeting.error) throw new Error(meeting.error.message);
    await service()
      .from('meetings')
      .update({
        status: 'scheduled',
        scheduled_start: start.toISOString(),
        scheduled_end: new Date(start.getTime() + 3_600_000).toISOString(),
      })
      .eq('id', meeting.data);
    // Under way now, so it is in today's agenda whatever the hour of the run.
    const event = await service()
      .from('calendar_events')
      .insert({
        org_id: orgId,
        created_by: bruno.id,
        title: 'Visita a terreno',
        calendar: 'org',
        starts_at: new Date(Date.now() - 60_000).toISOString(),
        ends_at: new Date(Date.now() + 60_000).toISOString(),
        timezone: 'America/Santiago',
      });
    if (event.error) throw new Error(event.error.message);
    const chat = await group(ana, orgId, 'Avance Sur', [bruno]);
    await say(ana, orgId, chat, 'Hay novedades del avance');

    const page = await open(bruno);
    await page.getByRole('region', { name: 'Tus equipos' }).getByRole('button', { name: 'Cuadrilla Sur' }).waitFor();
    expect(await page.getByText('Cuadrilla Vieja').count()).toBe(0);
    await page.getByRole('region', { name: 'Próximas reuniones' }).getByText('Obra al día').waitFor();
    await page
      .getByRole('region', { name: 'Mensajes pendientes' })
      .getByRole('button', { name: /^Avance Sur\s*1$/ })
      .waitFor();
    await page.getByRole('region', { name: 'Agenda de hoy' }).getByText('Visita a terreno').waitFor();
  });

  test('a section opened for the first time loads its own chunk, then shows its screen', async () => {
    const ana = await makeUser('Ana Soto');
    await makeCompany(ana, 'Soto Archivos');
    const page = await newPage();
    const scripts: string[] = [];
    page.on('request', (r) => {
      if (r.resourceType() === 'script') scripts.push(new URL(r.url()).pathname);
    });
    await signIn(page, url(), ana, '/');
    await page.getByRole('heading', { name: 'Inicio' }).waitFor();
    const files = () => scripts.filter((s) => /\/assets\/FilesPage-[^/]+\.js$/.test(s));
    expect(files()).toEqual([]);
    expect(scripts.some((s) => /\/assets\/HomePage-[^/]+\.js$/.test(s))).toBe(true);

    await rail(page)
      .getByRole('link', { name: /Archivos/ })
      .click();
    await page.getByTestId('files-page').waitFor();
    expect(files()).toHaveLength(1);
  });
});
