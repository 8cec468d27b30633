import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { randomUUID } from 'node:crypto';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { newClient } from '../conformance/support';
import { startShellBackend, type ShellBackend } from './backend';
import { Session, tempDir, waitFor } from './devtools';

// The recovery mail's link reaches the shell as the system's browser hands it over: the mail's
// address answers with a redirect to `kavix://auth-callback?code=…`, which starts the shell as its one
// argument. A backend of this file's own (`startShellBackend`) serves the interface.
let backend: ShellBackend | undefined;
let dataDir = '';
let session: Session | undefined;

beforeAll(async () => {
  backend = await startShellBackend();
  dataDir = backend.dataDir;
}, 90_000);
afterAll(async () => { await backend?.stop(); });
afterEach(async () => { await session?.end(); session = undefined; });

// Fills the field under a label (its first element is the label's text) as typing does: the
// framework reads the input event.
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
const shows = (text: string) => session!.execute<boolean>(`return document.body.innerText.includes(${JSON.stringify(text)})`);
const heading = (pattern: RegExp) => session!.execute<boolean>(`
  return [...document.querySelectorAll('h1, h2, h3')].some((h) => new RegExp(${JSON.stringify(pattern.source)}).test(h.textContent.trim()))`);

// waitFor on the page, whose text a timeout reports.
async function onPage<T>(what: string, probe: () => Promise<T>, timeoutMs?: number) {
  try {
    return await waitFor(what, probe, timeoutMs);
  } catch (e) {
    const text = await session!.execute<string>('return document.body.innerText').catch(() => '(no page)');
    throw new Error(`${(e as Error).message}; the page shows:\n${text}\n${session!.log()}`);
  }
}

// The newest mail to `email` in the backend's outbox.
function mailedLink(email: string): string | undefined {
  const outbox = join(dataDir, 'outbox');
  if (!existsSync(outbox)) return undefined;
  return readdirSync(outbox)
    .filter((f) => f.endsWith('.json') && !f.startsWith('.'))
    .map((f) => JSON.parse(readFileSync(join(outbox, f), 'utf8')) as { to: string; link: string; created_at: number })
    .filter((m) => m.to === email)
    .sort((a, b) => a.created_at - b.created_at)
    .at(-1)?.link;
}

describe('the recovery link on the command line', () => {
  it('opens the new-password page, and the new password signs in', async () => {
    const email = `rita.recupera.${randomUUID().slice(0, 8)}@pruebas.kavix.test`;
    const service = newClient('service');
    const made = await service.auth.admin.createUser({
      email, password: 'Olvidada-2026', email_confirm: true, user_metadata: { full_name: 'Rita Recupera' },
    });
    expect(made.error).toBeNull();
    await service.from('profiles').update({ full_name: 'Rita Recupera' }).eq('id', made.data.user!.id);

    // The request comes from the shell, which keeps its half of the code exchange in its session store.
    const dataHome = tempDir('kavix-shell-');
    session = await Session.start({ dataHome });
    await session.execute<void>("location.hash = '#/recuperar'");
    await onPage('the recovery page', () => heading(/^Recupera tu contraseña$/));
    expect(await fill('Correo electrónico', email)).toBe(true);
    expect(await click('Enviar enlace')).toBe(true);
    await onPage('the request to be sent', () => shows(`Si existe una cuenta con ${email}`));
    await session.end();
    session = undefined;

    const mail = await waitFor('the recovery mail', () => mailedLink(email));
    const answer = await fetch(mail, { redirect: 'manual' });
    const link = answer.headers.get('location') ?? '';
    expect(answer.status, link).toBeGreaterThanOrEqual(300);
    expect(link).toMatch(/^kavix:\/\/auth-callback\?code=/);

    session = await Session.start({ dataHome, args: [link] });
    await onPage('the new-password page', () => heading(/^Nueva contraseña$/), 30_000);
    expect(await fill('Contraseña', 'Recuperada-2027')).toBe(true);
    expect(await click('Guardar contraseña')).toBe(true);
    await onPage('the signed-in start page', () => heading(/^Hola, Rita/), 30_000);

    const signIn = (password: string) => newClient('anon').auth.signInWithPassword({ email, password });
    expect((await signIn('Recuperada-2027')).error).toBeNull();
    expect((await signIn('Olvidada-2026')).error?.status).toBe(400);
  });
});
