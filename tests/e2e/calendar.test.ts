// The calendar in Chromium against the local backend: a weekly event with an attendee made in the
// editor, the attendee's answer, one occurrence edited on its own, the following ones removed, and
// a reminder that fires once.
import { beforeAll, describe, expect, test } from 'vitest';
import type { Page } from 'playwright-core';
import {
  addMember,
  requireBackend,
  makeCompany,
  makeUser,
  service,
  signIn,
  type TestUser,
  usePages,
} from './frame-support';

await requireBackend();

const toast = (page: Page, text: string) => page.getByText(text, { exact: true }).first().waitFor();
const dialog = (page: Page, name: string) => page.getByRole('dialog', { name });

interface Row {
  id: string;
  title: string;
  rrule: string | null;
  exdates: string[] | null;
  recurrence_until: string | null;
  starts_at: string;
}
async function eventsOf(orgId: string): Promise<Row[]> {
  const { data, error } = await service()
    .from('calendar_events')
    .select('id,title,rrule,exdates,recurrence_until,starts_at')
    .eq('org_id', orgId);
  if (error) throw new Error(error.message);
  return data as Row[];
}
async function attendeesOf(eventId: string) {
  const { data } = await service().from('event_attendees').select('user_id,response').eq('event_id', eventId);
  return (data ?? []) as { user_id: string; response: string }[];
}

describe('calendar', () => {
  const { newPage, url } = usePages();
  let ana: TestUser, beto: TestUser;
  let orgId: string;

  beforeAll(async () => {
    [ana, beto] = await Promise.all([makeUser('Ana Agenda'), makeUser('Beto Invitado')]);
    orgId = await makeCompany(ana, 'Agenda Andina');
    await addMember(orgId, beto);
  });

  async function open(user: TestUser, path = '/calendario'): Promise<Page> {
    const page = await newPage();
    await signIn(page, url(), user, path);
    await page.getByTestId('calendar-page').waitFor();
    return page;
  }

  test('a weekly event with an attendee: answered, one occurrence edited, the following ones removed', async () => {
    const page = await open(ana);
    await page.getByRole('button', { name: 'Nuevo evento' }).click();
    const editor = dialog(page, 'Nuevo evento');
    await editor.getByPlaceholder('Añade un título').fill('Planificación semanal');
    await editor.getByLabel('Repetición').selectOption('weekly');
    await editor.getByRole('button', { name: 'Añadir participantes' }).click();
    await editor.getByRole('button', { name: /Beto Invitado/ }).click();
    await editor.getByRole('button', { name: 'Listo' }).click();
    await expect.poll(() => editor.getByTestId('availability').isVisible()).toBe(true);
    await editor.getByRole('button', { name: 'Crear evento' }).click();
    await toast(page, 'Evento creado');

    const [series] = await eventsOf(orgId);
    expect(series).toMatchObject({
      title: 'Planificación semanal',
      rrule: expect.stringMatching(/^FREQ=WEEKLY;INTERVAL=1;BYDAY=(MO|TU|WE|TH|FR|SA|SU)$/),
    });
    expect((await attendeesOf(series!.id)).sort((a, b) => a.user_id.localeCompare(b.user_id))).toEqual(
      [
        { user_id: ana.id, response: 'accepted' },
        { user_id: beto.id, response: 'pending' },
      ].sort((a, b) => a.user_id.localeCompare(b.user_id)),
    );
    await expect.poll(() => page.locator(`[data-event-block^="${series!.id}:"]`).count()).toBeGreaterThan(0);

    // Beto answers from the link of his invitation.
    const b = await open(beto, `/calendario?evento=${series!.id}`);
    const details = dialog(b, 'Evento');
    await details.getByText('¿Asistirás?').waitFor();
    await details.getByRole('button', { name: 'Sí', exact: true }).click();
    await expect
      .poll(async () => (await attendeesOf(series!.id)).find((a) => a.user_id === beto.id)?.response)
      .toBe('accepted');
    await details.locator(`[data-attendee="${beto.id}"]`).getByText('Asistirá').waitFor();
    expect(await details.getByRole('button', { name: 'Editar' }).count()).toBe(0);

    // Ana edits only the first occurrence.
    const firstStart = Date.parse(series!.starts_at);
    await page.goto(`${url()}#/calendario?evento=${series!.id}`);
    await dialog(page, 'Evento').getByRole('button', { name: 'Editar' }).click();
    await dialog(page, 'Editar evento periódico').getByRole('button', { name: 'Sólo este evento' }).click();
    const one = dialog(page, 'Editar este evento');
    await one.getByText('Sólo se modificará esta ocurrencia.').waitFor();
    await one.getByPlaceholder('Añade un título').fill('Planificación movida');
    await one.getByRole('button', { name: 'Guardar' }).click();
    await toast(page, 'Evento actualizado');
    const afterOne = await eventsOf(orgId);
    const detached = afterOne.find((e) => e.title === 'Planificación movida');
    expect(detached).toMatchObject({ rrule: null, recurrence_until: null });
    expect(Date.parse(detached!.starts_at)).toBe(firstStart);
    expect(afterOne.find((e) => e.id === series!.id)!.exdates!.map(Date.parse)).toEqual([firstStart]);
    expect((await attendeesOf(detached!.id)).map((a) => a.user_id).sort()).toEqual([ana.id, beto.id].sort());

    // The series now opens on its second occurrence; Ana removes it and the following ones.
    await page.goto(`${url()}#/calendario?evento=${series!.id}`);
    await dialog(page, 'Evento').getByRole('button', { name: 'Eliminar' }).click();
    await dialog(page, 'Eliminar evento periódico').getByRole('button', { name: 'Este y los siguientes' }).click();
    await toast(page, 'Evento eliminado');
    const cut = (await eventsOf(orgId)).find((e) => e.id === series!.id)!;
    // One second before the second occurrence, a week after the first (give or take a clock change).
    const gap = Date.parse(cut.recurrence_until!) + 1000 - firstStart;
    expect(Math.abs(gap - 7 * 86_400_000)).toBeLessThanOrEqual(3_600_000);
    expect(gap % 1_800_000).toBe(0);
  });

  test('a reminder fires once, also after a reload of the page', async () => {
    // A member of her own, so that no page of the test before runs a scheduler for her.
    const carla = await makeUser('Carla Recordatorio');
    await addMember(orgId, carla);
    const start = Date.now() + 5 * 60_000;
    const created = await carla.client
      .from('calendar_events')
      .insert({
        org_id: orgId,
        created_by: carla.id,
        title: 'Llamada con proveedores',
        calendar: 'personal',
        all_day: false,
        starts_at: new Date(start).toISOString(),
        ends_at: new Date(start + 1_800_000).toISOString(),
        timezone: 'America/Santiago',
      })
      .select('id')
      .single();
    expect(created.error).toBeNull();
    const eventId = (created.data as { id: string }).id;
    expect(
      (
        await carla.client
          .from('event_reminders')
          .insert({ event_id: eventId, user_id: carla.id, org_id: orgId, minutes_before: 10 })
      ).error,
    ).toBeNull();
    const reminders = async () =>
      (
        await service()
          .from('notifications')
          .select('id')
          .eq('user_id', carla.id)
          .eq('kind', 'event_reminder')
          .eq('link->>event_id', eventId)
      ).data ?? [];

    const page = await open(carla);
    await expect.poll(reminders, { timeout: 20_000 }).toHaveLength(1);
    await page.getByRole('button', { name: 'Notificaciones' }).click();
    await dialog(page, 'Notificaciones').getByText('Llamada con proveedores').first().waitFor();

    // After a reload the scheduler's first pass has run once the page listens for the calendar.
    await page.reload();
    await page.getByTestId('calendar-page').waitFor();
    await page.evaluate(() => window.dispatchEvent(new Event('kavix:calendar')));
    // The backend holds the mark: nothing of it is kept in the page's storage.
    const kept = await page.evaluate(() => Object.keys(localStorage).filter((k) => k.startsWith('kavix-cal-')));
    expect(kept.filter((k) => k !== 'kavix-cal-view')).toEqual([]);
    expect(await reminders()).toHaveLength(1);
  });

  test('the chosen view stays across a reload; ?nuevo=reunion makes an event with its meeting; ?evento= reaches outside the range', async () => {
    const page = await open(ana);
    await page.getByRole('button', { name: 'Mes', exact: true }).click();
    await page.getByTestId('month-grid').waitFor();
    await page.reload();
    await page.getByTestId('month-grid').waitFor();
    expect(await page.evaluate(() => localStorage.getItem('kavix-cal-view'))).toBe('month');

    await page.goto(`${url()}#/calendario?nuevo=reunion`);
    const editor = dialog(page, 'Nuevo evento');
    await editor.waitFor();
    await expect.poll(() => page.evaluate(() => location.hash)).toBe('#/calendario');
    const box = editor.getByLabel('Añadir videollamada de KAVIX');
    expect(await box.isChecked()).toBe(true);
    await editor.getByPlaceholder('Añade un título').fill('Revisión con video');
    await editor.getByRole('button', { name: 'Crear evento' }).click();
    await toast(page, 'Evento creado');
    const row = (
      await service()
        .from('calendar_events')
        .select('id,meeting_id')
        .eq('org_id', orgId)
        .eq('title', 'Revisión con video')
        .single()
    ).data as { id: string; meeting_id: string | null };
    expect(row.meeting_id).toMatch(/^[0-9a-f-]{36}$/);
    const meeting = (
      await service().from('meetings').select('event_id,status,host_id').eq('id', row.meeting_id!).single()
    ).data;
    expect(meeting).toEqual({ event_id: row.id, status: 'scheduled', host_id: ana.id });

    await page.goto(`${url()}#/calendario?evento=${row.id}`);
    const details = dialog(page, 'Evento');
    await details.getByText('Videollamada de KAVIX').waitFor();
    await details.getByRole('button', { name: 'Unirse' }).waitFor();
    // Deleting the event cancels its scheduled meeting first.
    await details.getByRole('button', { name: 'Eliminar' }).click();
    await page.getByRole('button', { name: 'Eliminar', exact: true }).last().click();
    await toast(page, 'Evento eliminado');
    const after = (await service().from('meetings').select('event_id,status').eq('id', row.meeting_id!).single()).data;
    expect(after).toEqual({ event_id: null, status: 'cancelled' });

    // A link to an event outside the loaded range loads it and moves the view to it.
    const later = Date.now() + 60 * 86_400_000;
    const far = await ana.client
      .from('calendar_events')
      .insert({
        org_id: orgId,
        created_by: ana.id,
        title: 'Auditoría anual',
        calendar: 'personal',
        all_day: false,
        starts_at: new Date(later).toISOString(),
        ends_at: new Date(later + 3_600_000).toISOString(),
        timezone: 'UTC',
      })
      .select('id')
      .single();
    expect(far.error).toBeNull();
    await page.goto(`${url()}#/calendario?evento=${(far.data as { id: string }).id}`);
    await dialog(page, 'Evento').getByText('Auditoría anual').waitFor();
    await page
      .locator('[data-event-chip]')
      .filter({ hasText: 'Auditoría anual' })
      .first()
      .waitFor({ state: 'attached' });
  });
});
