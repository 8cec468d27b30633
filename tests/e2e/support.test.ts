// Support requests end to end: a company member opens a request in the browser, the platform's staff
// (the demo platform administrator, through the client as the staff desk calls it) hears of it live
// and answers, and the member's open thread shows the answer, the new status and the notice at once.
import { afterAll, describe, expect, test } from 'vitest';
import type { RealtimeChannel } from '@supabase/supabase-js';
import { newClient } from '../conformance/support';
import { subscribed, waitFor } from '../conformance/realtime-support';
import { addMember, makeCompany, makeUser, requireBackend, signIn, usePages } from './frame-support';

await requireBackend();

const { newPage, url } = usePages();

// The staff side: the demo platform administrator, listening on the inbox channel.
const staff = newClient('anon');
let inbox: RealtimeChannel | null = null;
afterAll(async () => {
  await staff.removeAllChannels();
  staff.realtime.disconnect();
});

describe('support requests', () => {
  test('a member opens a request, the staff answer it live and the member sees the answer live', async () => {
    const signed = await staff.auth.signInWithPassword({ email: 'admin@kavix.local', password: 'KavixDemo2026' });
    expect(signed.error).toBeNull();
    await staff.realtime.setAuth();
    const arrived: { id: string; subject: string }[] = [];
    inbox = staff
      .channel('platform-support', { config: { private: true } })
      .on('postgres_changes', { event: 'INSERT', schema: 'public', table: 'support_tickets' }, (p) =>
        arrived.push(p.new as { id: string; subject: string }),
      );
    await subscribed(inbox);

    const owner = await makeUser('Olga Dueña');
    const member = await makeUser('Mario Miembro');
    const org = await makeCompany(owner, 'Soporte Andino');
    await addMember(org, member);

    const page = await newPage();
    await signIn(page, url(), member, '/admin/soporte');
    await page.getByText('Aún no hay solicitudes').waitFor();
    await page.getByRole('button', { name: 'Nueva solicitud' }).click();
    const dialog = page.getByRole('dialog', { name: 'Nueva solicitud de soporte' });
    // Too short a subject is refused on the page.
    await dialog.getByLabel('Asunto').fill(' ab ');
    await dialog.getByLabel('Describe tu solicitud').fill('No carga el calendario.\nDesde ayer.');
    await dialog.getByRole('button', { name: 'Enviar' }).click();
    await dialog.getByText('Escribe un asunto (mínimo 3 caracteres).').waitFor();
    const subject = `El calendario no carga ${Date.now()}`;
    await dialog.getByLabel('Asunto').fill(subject);
    await dialog.getByLabel('Prioridad').selectOption('high');
    await dialog.getByRole('button', { name: 'Enviar' }).click();

    // The thread opens at once with the description as its first message.
    await page.getByRole('heading', { name: subject }).waitFor();
    await page.getByText('Desde ayer.', { exact: false }).waitFor();
    expect(page.url()).toMatch(/#\/admin\/soporte\/[0-9a-f-]{36}$/);
    const id = page.url().split('/').at(-1)!;
    await expect.poll(() => page.getByTestId('ticket-status').textContent()).toBe('Abierta');

    // The staff inbox heard of it, with no filter of its own.
    const seen = await waitFor(() => arrived.find((t) => t.id === id), 10_000);
    expect(seen.subject).toBe(subject);

    const reply = await staff.rpc('reply_support_ticket', {
      p_ticket: id,
      p_body: 'Hola Mario, lo estamos revisando.',
    });
    expect(reply.error).toBeNull();
    const answer = page.getByTestId('support-message').filter({ hasText: 'Hola Mario, lo estamos revisando.' });
    await answer.waitFor({ timeout: 10_000 });
    expect(await answer.textContent()).toMatch(/^KSoporte KAVIX · /);
    // The server told the member in the bell.
    await page.getByRole('button', { name: 'Notificaciones' }).click();
    const bell = page.getByRole('dialog', { name: 'Notificaciones' });
    await bell.getByText('Soporte KAVIX respondió tu solicitud').waitFor({ timeout: 10_000 });
    await page.keyboard.press('Escape');
    // A staff reply puts the request in progress; the chip follows without a reload.
    await expect.poll(() => page.getByTestId('ticket-status').textContent(), { timeout: 10_000 }).toBe('En curso');

    // The member answers back and closes; the staff see the company's reply.
    await page.getByLabel('Respuesta').fill('Gracias, quedo atento.');
    await page.keyboard.press('Control+Enter');
    await page.getByText('Gracias, quedo atento.').waitFor();
    const staffThread = await staff
      .from('support_messages')
      .select('is_staff,body,author:profiles!support_messages_author_pfk(full_name)')
      .eq('ticket_id', id)
      .order('created_at');
    expect(staffThread.data).toEqual([
      { is_staff: false, body: 'No carga el calendario.\nDesde ayer.', author: { full_name: 'Mario Miembro' } },
      { is_staff: true, body: 'Hola Mario, lo estamos revisando.', author: { full_name: 'Ana Administradora' } },
      { is_staff: false, body: 'Gracias, quedo atento.', author: { full_name: 'Mario Miembro' } },
    ]);

    // The staff resolve it: the member's chip changes live.
    expect((await staff.rpc('set_support_status', { p_ticket: id, p_status: 'resolved' })).error).toBeNull();
    await expect.poll(() => page.getByTestId('ticket-status').textContent(), { timeout: 10_000 }).toBe('Resuelta');

    await page.getByRole('button', { name: 'Cerrar solicitud' }).click();
    await page.getByRole('button', { name: 'Reabrir' }).waitFor();
    expect(await page.getByLabel('Respuesta').count()).toBe(0);

    // The list shows it first, closed.
    await page.getByRole('link', { name: 'Todas las solicitudes' }).click();
    const first = page.getByTestId('support-ticket-row').first();
    await first.getByText(subject).waitFor();
    expect(await first.getByTestId('ticket-status').textContent()).toBe('Cerrada');
    expect(await first.textContent()).toContain('Mario Miembro · prioridad alta · actualizada hace');
  });
});
