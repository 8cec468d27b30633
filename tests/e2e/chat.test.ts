// The chat in Chromium against the local backend, with two members of one company side by side: a
// message arriving live with the rail's badge and its read receipt, reactions both ways, the typing
// line, an attachment opened by the other member, edits and deletions seen by both, a direct
// conversation that is found again instead of made twice, and a member outside the conversation
// who can neither read it nor join its channel; nothing typed is lost (drafts over a restart, text
// typed during an upload, a refused send kept for a retry); paging back and jumping to a message.
import { describe, expect, test } from 'vitest';
import type { Page } from 'playwright-core';
import { refused } from '../conformance/realtime-support';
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

await requireBackend();

describe('chat', () => {
  const { newPage, url } = usePages();

  async function company() {
    const ana = await makeUser('Ana Fuentes');
    const bruno = await makeUser('Bruno Salas');
    const orgId = await makeCompany(ana, 'Fuentes Chat');
    await addMember(orgId, bruno);
    const { data, error } = await ana.client.rpc('create_conversation', {
      p_org: orgId,
      p_kind: 'group',
      p_name: 'Obra Norte',
      p_members: [bruno.id],
    });
    if (error) throw new Error(`create_conversation: ${error.message}`);
    return { ana, bruno, orgId, convId: data as string };
  }

  async function open(user: TestUser, path: string): Promise<Page> {
    const page = await newPage();
    await signIn(page, url(), user, path);
    return page;
  }

  async function orgOf(convId: string): Promise<string> {
    const { data } = await service().from('conversations').select('org_id').eq('id', convId).single();
    return (data as { org_id: string }).org_id;
  }

  const composer = (page: Page) => page.getByRole('textbox', { name: 'Mensaje para Obra Norte' });
  const message = (page: Page, text: string) => page.locator('[data-message]').filter({ hasText: text });
  async function send(page: Page, text: string) {
    await composer(page).fill(text);
    await composer(page).press('Enter');
  }

  test('a message reaches the other member live with the badge; reading it shows the receipt; the typing line', async () => {
    const { ana, bruno, convId } = await company();
    const pageA = await open(ana, `/chat/${convId}`);
    await composer(pageA).waitFor();
    const pageB = await open(bruno, '/');
    await rail(pageB).waitFor();

    await send(pageA, 'Hola Bruno, ¿revisaste los planos?');
    await message(pageA, '¿revisaste los planos?').waitFor();
    await expect.poll(() => rail(pageB).getByTestId('nav-badge').textContent(), { timeout: 10_000 }).toBe('1');

    await rail(pageB).getByRole('link', { name: /Chat/ }).click();
    const row = pageB.getByRole('link', { name: /Obra Norte/ });
    await row.getByText('1', { exact: true }).waitFor();
    await row.click();
    await message(pageB, '¿revisaste los planos?').waitFor();
    await pageA.getByText('Visto por Bruno', { exact: true }).waitFor({ timeout: 10_000 });
    await expect.poll(() => rail(pageB).getByTestId('nav-badge').count(), { timeout: 10_000 }).toBe(0);

    await composer(pageB).pressSequentially('Sí, ');
    await pageA.getByText('Bruno está escribiendo…', { exact: true }).waitFor();
    await composer(pageB).press('Enter');
    await message(pageA, 'Sí,').waitFor();
    await expect.poll(() => pageA.getByText('Bruno está escribiendo…').count(), { timeout: 10_000 }).toBe(0);
  });

  test('a message written while the connection was cut shows in the open conversation once it is back', async () => {
    const { ana, bruno, orgId, convId } = await company();
    const pageB = await newPage();
    // Bruno's realtime socket goes through here: while `cut`, every connection is closed at once.
    let cut = false;
    const sockets: { close: () => Promise<void> }[] = [];
    await pageB.routeWebSocket(/\/realtime\/v1\/websocket/, (ws) => {
      if (cut) {
        void ws.close({ code: 1011, reason: 'cortado' });
        return;
      }
      ws.connectToServer();
      sockets.push(ws);
    });
    await signIn(pageB, url(), bruno, `/chat/${convId}`);
    await composer(pageB).waitFor();
    await ana.client.from('messages').insert({
      id: crypto.randomUUID(),
      org_id: orgId,
      conversation_id: convId,
      sender_id: ana.id,
      body: 'antes del corte',
    });
    await message(pageB, 'antes del corte').waitFor();

    cut = true;
    await Promise.all(sockets.splice(0).map((ws) => ws.close()));
    const written = await ana.client.from('messages').insert({
      id: crypto.randomUUID(),
      org_id: orgId,
      conversation_id: convId,
      sender_id: ana.id,
      body: 'escrito durante el corte',
    });
    expect(written.error).toBeNull();
    cut = false;
    await message(pageB, 'escrito durante el corte').waitFor({ timeout: 30_000 });
    expect(await message(pageB, 'escrito durante el corte').count()).toBe(1);
  });

  test('reactions both ways, an edit and a deletion shown to both', async () => {
    const { ana, bruno, convId } = await company();
    const pageA = await open(ana, `/chat/${convId}`);
    const pageB = await open(bruno, `/chat/${convId}`);
    await composer(pageB).waitFor();
    await send(pageA, 'Reunión a las diez');
    const inA = message(pageA, 'Reunión a las diez');
    const inB = message(pageB, 'Reunión a las diez');
    await inB.waitFor();

    await inA.hover();
    await inA.getByRole('button', { name: 'Reaccionar 👍' }).click();
    await inB.getByRole('button', { name: '👍 1' }).waitFor();
    await inB.getByRole('button', { name: '👍 1' }).click();
    await inA.getByRole('button', { name: '👍 2' }).waitFor();
    await inB.getByRole('button', { name: '👍 2' }).click();
    await inA.getByRole('button', { name: '👍 1' }).waitFor();
    await inA.getByRole('button', { name: '👍 1' }).click();
    await expect.poll(() => inB.getByRole('button', { name: /👍/ }).count(), { timeout: 10_000 }).toBe(0);

    await inA.hover();
    await inA.getByRole('button', { name: 'Editar' }).click();
    const box = pageA.getByRole('textbox', { name: 'Editar mensaje' });
    await box.fill('Reunión a las once');
    await box.press('Enter');
    for (const page of [pageA, pageB]) {
      await message(page, 'Reunión a las once').getByText('(editado)').waitFor();
    }

    await message(pageA, 'Reunión a las once').hover();
    await message(pageA, 'Reunión a las once').getByRole('button', { name: 'Eliminar' }).click();
    await pageA.getByRole('dialog').getByRole('button', { name: 'Eliminar' }).click();
    for (const page of [pageA, pageB]) {
      await page.getByText('Mensaje eliminado', { exact: true }).waitFor();
      expect(await page.getByText('Reunión a las once').count()).toBe(0);
    }
  });

  test('an attachment sent by one member opens for the other', async () => {
    const { ana, bruno, convId } = await company();
    const pageA = await open(ana, `/chat/${convId}`);
    const pageB = await open(bruno, `/chat/${convId}`);
    await composer(pageB).waitFor();
    await composer(pageA).waitFor();
    await pageA
      .getByTestId('composer-files')
      .setInputFiles({ name: 'acta.txt', mimeType: 'text/plain', buffer: Buffer.from('acta de la obra') });
    await pageA.getByRole('list', { name: 'Archivos adjuntos' }).getByText('acta.txt').waitFor();
    await pageA.getByRole('button', { name: 'Enviar' }).click();
    await pageA.getByRole('button', { name: 'Descargar acta.txt' }).waitFor();
    expect(await pageA.getByRole('list', { name: 'Archivos adjuntos' }).count()).toBe(0);

    const card = pageB.getByRole('button', { name: 'Descargar acta.txt' });
    await card.waitFor();
    // The page hands the address to the system; here the opened address is kept and fetched.
    await pageB.evaluate(() => {
      window.open = (address?: string | URL) => {
        (window as unknown as { opened: string }).opened = String(address);
        return null;
      };
    });
    await card.click();
    await pageB.waitForFunction(() => !!(window as unknown as { opened?: string }).opened);
    const link = await pageB.evaluate(() => (window as unknown as { opened: string }).opened);
    expect(link).toContain('download=acta.txt');
    const got = await fetch(link);
    expect(got.status).toBe(200);
    expect(await got.text()).toBe('acta de la obra');
  });

  test('a direct conversation is opened again, not made twice', async () => {
    const { ana, bruno, orgId } = await company();
    const page = await open(ana, '/chat');
    const ids: string[] = [];
    for (let i = 0; i < 2; i += 1) {
      await page.getByRole('button', { name: 'Nuevo mensaje' }).click();
      const dialog = page.getByRole('dialog');
      await dialog.getByRole('button', { name: /Bruno Salas/ }).click();
      await dialog.getByRole('button', { name: 'Abrir conversación' }).click();
      await page.getByRole('textbox', { name: 'Mensaje para Bruno Salas' }).waitFor();
      ids.push(page.url().split('/chat/')[1] ?? '');
      await page.goto(`${url()}#/chat`);
    }
    expect(ids[0]).toMatch(/^[0-9a-f-]{36}$/);
    expect(ids[1]).toBe(ids[0]);
    const { data } = await service().from('conversations').select('id').eq('org_id', orgId).eq('kind', 'dm');
    expect(data).toHaveLength(1);
    void bruno;
  });

  test('a member of the company outside the conversation can neither read it nor join its channel', async () => {
    const { ana, orgId, convId } = await company();
    await ana.client.from('messages').insert({
      id: crypto.randomUUID(),
      org_id: orgId,
      conversation_id: convId,
      sender_id: ana.id,
      body: 'solo para el grupo',
    });
    const carla = await makeUser('Carla Ibáñez');
    await addMember(orgId, carla);

    const rows = await carla.client.from('messages').select('id').eq('conversation_id', convId);
    expect(rows.error).toBeNull();
    expect(rows.data).toEqual([]);
    // Hidden by the row rules: answered without an error and without the row.
    const conv = await carla.client.from('conversations').select('id').eq('id', convId).maybeSingle();
    expect(conv).toMatchObject({ error: null, data: null, status: 200 });

    await carla.client.realtime.setAuth();
    const topic = `conv:${convId}`;
    expect(await refused(carla.client.channel(topic, { config: { private: true } }))).toBe(
      `No autorizado: no tienes permiso para leer el canal ${topic}`,
    );
    carla.client.realtime.disconnect();

    const page = await open(carla, `/chat/${convId}`);
    await page.getByText('Conversación no disponible').waitFor();
    expect(await page.getByText('solo para el grupo').count()).toBe(0);
  });
  test('nothing typed is lost: the draft over a reload, text typed during an upload, a refused send kept for a retry', async () => {
    const { ana, bruno, convId } = await company();
    const pageA = await open(ana, `/chat/${convId}`);
    await composer(pageA).fill('borrador sin enviar');
    await pageA.reload();
    await expect.poll(() => composer(pageA).inputValue(), { timeout: 10_000 }).toBe('borrador sin enviar');
    await composer(pageA).fill('');

    // A slow upload: its progress shows, and what is typed and attached meanwhile stays.
    const cdp = await pageA.context().newCDPSession(pageA);
    await cdp.send('Network.enable');
    await cdp.send('Network.emulateNetworkConditions', {
      offline: false,
      latency: 0,
      downloadThroughput: -1,
      uploadThroughput: 2 * 1024 * 1024,
    });
    const picker = pageA.getByTestId('composer-files');
    await picker.setInputFiles({
      name: 'planos.bin',
      mimeType: 'application/octet-stream',
      buffer: Buffer.alloc(6 * 1024 * 1024, 3),
    });
    await composer(pageA).fill('aquí van los planos');
    await composer(pageA).press('Enter');
    await pageA.getByRole('progressbar', { name: 'Subiendo planos.bin' }).waitFor();
    await composer(pageA).pressSequentially(' y mañana el presupuesto');
    await picker.setInputFiles({ name: 'presupuesto.txt', mimeType: 'text/plain', buffer: Buffer.from('12 UF') });
    await message(pageA, 'aquí van los planos')
      .getByRole('button', { name: 'Descargar planos.bin' })
      .waitFor({ timeout: 30_000 });
    await cdp.send('Network.emulateNetworkConditions', {
      offline: false,
      latency: 0,
      downloadThroughput: -1,
      uploadThroughput: -1,
    });
    expect(await composer(pageA).inputValue()).toBe('y mañana el presupuesto');
    const chips = pageA.getByRole('list', { name: 'Archivos adjuntos' });
    expect(await chips.getByText('presupuesto.txt').count()).toBe(1);
    expect(await chips.getByText('planos.bin').count()).toBe(0);
    expect(await message(pageA, 'aquí van los planos').getByText('presupuesto').count()).toBe(0);

    // A refused insert: the message stays, marked, and goes on retry under a new id.
    await composer(pageA).fill('');
    await chips.getByRole('button', { name: 'Quitar archivo' }).click();
    await pageA.route('**/rest/v1/messages*', (route) =>
      route.request().method() === 'POST' ? route.abort() : route.continue(),
    );
    await send(pageA, 'esto debe llegar');
    const failed = message(pageA, 'esto debe llegar');
    await failed.getByRole('button', { name: 'No se envió. Reintentar' }).waitFor();
    await pageA.unroute('**/rest/v1/messages*');
    await failed.getByRole('button', { name: 'No se envió. Reintentar' }).click();
    await expect
      .poll(() => message(pageA, 'esto debe llegar').getByRole('button', { name: 'No se envió. Reintentar' }).count())
      .toBe(0);
    const { data } = await service()
      .from('messages')
      .select('body')
      .eq('conversation_id', convId)
      .eq('body', 'esto debe llegar');
    expect(data).toHaveLength(1);
    void bruno;
  });

  test('older messages page in as the pane scrolls up; a link to a message opens the conversation at it', async () => {
    const { ana, orgId, convId } = await company();
    const rows = Array.from({ length: 120 }, (_, i) => ({
      org_id: orgId,
      conversation_id: convId,
      sender_id: ana.id,
      body: `mensaje número ${i + 1}`,
    }));
    const { data, error } = await service().from('messages').insert(rows).select('id,body');
    if (error) throw new Error(error.message);
    const page = await open(ana, `/chat/${convId}`);
    await message(page, 'mensaje número 120').waitFor();
    expect(await page.locator('[data-message]').count()).toBe(50);
    const pane = page.getByLabel('Mensajes', { exact: true });
    const start = page.getByText('Este es el inicio del historial.', { exact: true });
    for (let i = 0; i < 10 && (await start.count()) === 0; i += 1) {
      await pane.evaluate((el) => {
        el.scrollTop = 0;
      });
      await expect
        .poll(async () => (await page.locator('[data-message]').count()) > 50 * (i + 1) || (await start.count()) > 0)
        .toBe(true);
    }
    await start.waitFor();
    expect(await page.locator('[data-message]').count()).toBe(120);

    const target = (data as { id: string; body: string }[]).find((m) => m.body === 'mensaje número 7')!;
    const jump = await newPage();
    await signIn(jump, url(), ana, `/chat/${convId}?m=${target.id}`);
    const item = jump.locator(`#msg-${target.id}`);
    await item.waitFor();
    await expect.poll(() => item.evaluate((el) => el.style.outline)).toContain('2px solid');
    await expect.poll(() => item.isVisible()).toBe(true);
    const box = await item.boundingBox();
    const paneBox = await jump.getByLabel('Mensajes', { exact: true }).boundingBox();
    expect(box && paneBox && box.y >= paneBox.y && box.y + box.height <= paneBox.y + paneBox.height).toBe(true);
  });
  test('muting stops the badge; a call from the conversation invites the other members and opens the room', async () => {
    const { ana, bruno, convId } = await company();
    const pageB = await open(bruno, `/chat/${convId}`);
    await composer(pageB).waitFor();
    await pageB.getByRole('button', { name: 'Silenciar' }).click();
    await pageB.getByText('Notificaciones silenciadas', { exact: true }).waitFor();
    await pageB.getByRole('button', { name: 'Activar notificaciones' }).waitFor();
    await pageB.goto(`${url()}#/`);
    await rail(pageB).waitFor();
    await ana.client.from('messages').insert({
      id: crypto.randomUUID(),
      org_id: await orgOf(convId),
      conversation_id: convId,
      sender_id: ana.id,
      body: 'aviso silencioso',
    });
    await rail(pageB).getByRole('link', { name: /Chat/ }).click();
    const row = pageB.getByRole('link', { name: /Obra Norte/ });
    await row.getByLabel('Silenciada').waitFor();
    // The message has reached the list: its time shows where a number would be.
    await row.getByText(/^\d{2}:\d{2}$/).waitFor();
    expect(await row.getByLabel(/sin leer/).count()).toBe(0);
    expect(await rail(pageB).getByTestId('nav-badge').count()).toBe(0);

    const pageA = await open(ana, `/chat/${convId}`);
    await pageA.getByRole('button', { name: 'Iniciar videollamada' }).click();
    await pageA.waitForURL(/#\/reuniones\/[0-9a-f-]{36}\/sala$/);
    const meetingId = /reuniones\/([0-9a-f-]{36})\/sala/.exec(pageA.url())![1]!;
    const meeting = await service().from('meetings').select('title').eq('id', meetingId).single();
    expect(meeting.data).toMatchObject({ title: 'Llamada: Obra Norte' });
    const invited = await service()
      .from('meeting_participants')
      .select('user_id')
      .eq('meeting_id', meetingId)
      .eq('invited', true);
    expect(invited.data).toEqual([{ user_id: bruno.id }]);
  });
  test('a channel made, found and joined by another member; its members and settings', async () => {
    const { ana, bruno, orgId } = await company();
    const pageA = await open(ana, '/chat');
    await pageA.getByRole('button', { name: 'Nuevo canal' }).click();
    const made = pageA.getByRole('dialog');
    await made.getByLabel('Nombre').fill('  Proyecto   ANDES! ');
    await made.getByLabel('Tema (opcional)').fill('Obras del sur');
    await made.getByRole('button', { name: 'Crear canal' }).click();
    await pageA.getByRole('textbox', { name: 'Mensaje para #proyecto-andes' }).waitFor();
    await pageA.getByText('Bienvenido a #proyecto-andes').waitFor();

    const pageB = await open(bruno, '/chat');
    await pageB.getByRole('button', { name: 'Explorar (1)' }).click();
    const browse = pageB.getByRole('dialog');
    await browse.getByText('Obras del sur').waitFor();
    await browse.getByRole('button', { name: 'Unirme' }).click();
    await pageB.getByRole('textbox', { name: 'Mensaje para #proyecto-andes' }).waitFor();
    await pageB
      .getByRole('region', { name: 'Canales' })
      .getByRole('link', { name: /proyecto-andes/ })
      .waitFor();

    await pageA.getByRole('button', { name: 'Miembros' }).click();
    const members = pageA.getByRole('dialog');
    await members.getByText('Miembros (2)').waitFor();
    await members.getByText('Ana Fuentes (tú)').waitFor();
    await members.getByText('Creador').waitFor();
    await members.getByRole('button', { name: 'Quitar' }).click();
    await pageA
      .getByRole('dialog', { name: 'Quitar de la conversación' })
      .getByRole('button', { name: 'Quitar' })
      .click();
    await members.getByText('Miembros (1)').waitFor();
    await pageA.keyboard.press('Escape');

    await pageA.getByRole('button', { name: 'Ajustes' }).click();
    const settings = pageA.getByRole('dialog');
    await settings.getByLabel('Nombre').fill('Andes Sur');
    await settings.getByRole('button', { name: 'Guardar' }).click();
    await pageA.getByText('Cambios guardados', { exact: true }).waitFor();
    await pageA.getByRole('heading', { name: 'andes-sur', exact: true }).waitFor();
    await pageA.getByRole('button', { name: 'Ajustes' }).click();
    await pageA.getByRole('dialog').getByRole('button', { name: 'Archivar' }).click();
    await pageA
      .getByRole('dialog', { name: 'Archivar conversación' })
      .getByRole('button', { name: 'Archivar' })
      .click();
    await pageA.getByText('Elige una conversación').waitFor();
    await expect
      .poll(() =>
        pageA
          .getByRole('region', { name: 'Canales' })
          .getByRole('link', { name: /andes-sur/ })
          .count(),
      )
      .toBe(0);
    const { data } = await service()
      .from('conversations')
      .select('name,is_archived')
      .eq('org_id', orgId)
      .eq('kind', 'public');
    expect(data).toEqual([{ name: 'andes-sur', is_archived: true }]);
  });
  test('a mention chosen from the list is sent and drawn for the other member; a link opens outside the page', async () => {
    const { ana, bruno, convId } = await company();
    const pageA = await open(ana, `/chat/${convId}`);
    const pageB = await open(bruno, `/chat/${convId}`);
    await composer(pageB).waitFor();
    await composer(pageA).pressSequentially('@Bru');
    await pageA
      .getByRole('listbox', { name: 'Personas para mencionar' })
      .getByRole('option', { name: 'Bruno Salas' })
      .waitFor();
    await composer(pageA).press('Enter');
    expect(await composer(pageA).inputValue()).toBe('@Bruno Salas ');
    await composer(pageA).pressSequentially('mira https://kavix.example/planos.');
    await composer(pageA).press('Enter');

    const item = message(pageB, 'mira');
    await item.getByText('@Bruno Salas', { exact: true }).waitFor();
    const { data } = await service().from('messages').select('mentions').eq('conversation_id', convId).single();
    expect((data as { mentions: string[] }).mentions).toEqual([bruno.id]);

    await pageB.evaluate(() => {
      window.open = (address?: string | URL) => {
        (window as unknown as { opened: string }).opened = String(address);
        return null;
      };
    });
    const before = pageB.url();
    await item.getByRole('link', { name: 'https://kavix.example/planos' }).click();
    await pageB.waitForFunction(() => !!(window as unknown as { opened?: string }).opened);
    expect(await pageB.evaluate(() => (window as unknown as { opened: string }).opened)).toBe(
      'https://kavix.example/planos',
    );
    expect(pageB.url()).toBe(before);
  });
  test('a group made from the new-message dialog, named by its members, and a reply quoting its message', async () => {
    const { ana, bruno, orgId } = await company();
    const carla = await makeUser('Carla Ibáñez');
    await addMember(orgId, carla);
    const pageA = await open(ana, '/chat');
    await pageA.getByRole('button', { name: 'Nuevo mensaje' }).click();
    const dialog = pageA.getByRole('dialog');
    await dialog.getByRole('button', { name: /Bruno Salas/ }).click();
    await dialog.getByRole('button', { name: /Carla Ibáñez/ }).click();
    await dialog.getByLabel('Nombre del grupo (opcional)').waitFor();
    await dialog.getByRole('button', { name: 'Crear grupo' }).click();
    const box = pageA.getByRole('textbox', { name: /^Mensaje para (Bruno, Carla|Carla, Bruno)$/ });
    await box.waitFor();
    await pageA
      .getByRole('region', { name: 'Mensajes directos y grupos' })
      .getByRole('link', { name: /Grupo/ })
      .waitFor();
    await box.fill('¿Quién trae el informe?');
    await box.press('Enter');
    const convId = pageA.url().split('/chat/')[1] ?? '';

    const pageB = await open(bruno, `/chat/${convId}`);
    const asked = message(pageB, '¿Quién trae el informe?');
    await asked.hover();
    await asked.getByRole('button', { name: 'Responder' }).click();
    await pageB.getByText('Respondiendo a').waitFor();
    const boxB = pageB.getByRole('textbox', { name: /^Mensaje para (Ana, Carla|Carla, Ana)$/ });
    await boxB.fill('Yo lo llevo');
    await boxB.press('Enter');
    const reply = message(pageA, 'Yo lo llevo');
    await reply.getByRole('button', { name: /Ana Fuentes ¿Quién trae el informe\?/ }).waitFor();
    const { data } = await service()
      .from('messages')
      .select('body,parent_id')
      .eq('conversation_id', convId)
      .order('created_at');
    const rows = data as { body: string; parent_id: string | null }[];
    expect(rows.map((r) => r.body)).toEqual(['¿Quién trae el informe?', 'Yo lo llevo']);
    expect(rows[1]?.parent_id).not.toBeNull();
  });
});
