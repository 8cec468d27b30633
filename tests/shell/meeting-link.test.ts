import { randomUUID } from 'node:crypto';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { newClient } from '../conformance/support';
import { startShellBackend, type ShellBackend } from './backend';
import { Session, tempDir, waitFor } from './devtools';

// A meeting invitation `kavix://reunion?codigo=…` starts the shell as its one argument; a signed-in
// user lands in that meeting's room. A backend of this file's own serves the interface.
let backend: ShellBackend | undefined;
let session: Session | undefined;

beforeAll(async () => { backend = await startShellBackend(); }, 90_000);
afterAll(async () => { await backend?.stop(); });
afterEach(async () => { await session?.end(); session = undefined; });

const fill = (label: string, value: string) => session!.execute<boolean>(`
  const l = [...document.querySelectorAll('label')]
    .find((e) => e.firstElementChild && e.firstElementChild.textContent.trim() === ${JSON.stringify(label)});
  const input = l && (l.control || l.querySelector('input'));
  if (!input) return false;
  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, ${JSON.stringify(value)});
  input.dispatchEvent(new Event('input', { bubbles: true }));
  return true;`);
const click = (name: string) => session!.execute<boolean>(`
  const b = [...document.querySelectorAll('button')].find((e) => e.textContent.trim() === ${JSON.stringify(name)});
  if (!b) return false;
  b.click();
  return true;`);
const heading = (text: string) => session!.execute<boolean>(
  `return [...document.querySelectorAll('h1')].some((h) => h.textContent.trim() === ${JSON.stringify(text)})`);

async function onPage<T>(what: string, probe: () => Promise<T>, timeoutMs = 30_000) {
  try {
    return await waitFor(what, probe, timeoutMs);
  } catch (e) {
    const text = await session!.execute<string>('return location.hash + "\\n" + document.body.innerText').catch(() => '(no page)');
    throw new Error(`${(e as Error).message}; the page shows:\n${text}\n${session!.log()}`);
  }
}

describe('a meeting link on the command line', () => {
  it("opens that meeting's room for the signed-in user", async () => {
    const email = `mara.link.${randomUUID().slice(0, 8)}@pruebas.kavix.test`;
    const password = 'Enlace-Reunion-2026';
    const service = newClient('service');
    const made = await service.auth.admin.createUser({ email, password, email_confirm: true, user_metadata: { full_name: 'Mara Link' } });
    expect(made.error).toBeNull();
    await service.from('profiles').update({ full_name: 'Mara Link' }).eq('id', made.data.user!.id);
    const client = newClient('anon');
    expect((await client.auth.signInWithPassword({ email, password })).error).toBeNull();
    const org = await client.rpc('create_organization', {
      p_legal_name: 'Link SpA', p_trade_name: 'Link', p_slug: `link-${randomUUID().slice(0, 6)}`, p_tax_id: null,
      p_timezone: 'America/Santiago', p_contact_email: null, p_contact_phone: null, p_country: 'Chile',
    });
    expect(org.error).toBeNull();
    const meeting = await client.rpc('create_meeting', { p_org: org.data, p_title: 'Revisión de obra', p_kind: 'instant' });
    expect(meeting.error).toBeNull();
    const { data: row } = await service.from('meetings').select('invite_code').eq('id', meeting.data).single();
    const code = (row as { invite_code: string }).invite_code;

    // Signed in once in the shell, so that the next start has a session.
    const dataHome = tempDir('kavix-shell-');
    session = await Session.start({ dataHome });
    await onPage('the sign-in page', () => fill('Correo electrónico', email));
    expect(await fill('Contraseña', password)).toBe(true);
    expect(await click('Iniciar sesión')).toBe(true);
    await onPage('the home screen', () => heading('Inicio'));
    await session.end();

    session = await Session.start({ dataHome, args: [`kavix://reunion?codigo=${code}`] });
    await onPage('the meeting room', async () =>
      (await session!.execute<string>('return location.hash')) === `#/reuniones/${meeting.data}/sala`);
  });
});
