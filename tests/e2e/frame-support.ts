// Helpers of the browser tests of the frame, onboarding and profile: people and companies of their own
// for each test, made through the backend with the service key, and signing in through the page.
import { createHash, randomUUID } from 'node:crypto';
import { afterAll } from 'vitest';
import type { BrowserContext, Page } from 'playwright-core';
import type { SupabaseClient } from '@supabase/supabase-js';
import { backendKeys, newClient } from '../conformance/support';
import { useBrowser } from '../support/browser';

export const PASSWORD = 'Clave-Segura-2026';

// These tests need a backend that answers (scripts/test starts one and names it in KAVIX_BACKEND_URL).
// Awaited at the top of each test file: without one the file fails with the reason.
export async function requireBackend(): Promise<void> {
  if (!process.env.KAVIX_BACKEND_URL)
    throw new Error('KAVIX_BACKEND_URL is not set: start the local backend (scripts/test does)');
  const url = `${backendKeys().url}/auth/v1/health`;
  let health: Response;
  try {
    health = await fetch(url, { signal: AbortSignal.timeout(3000) });
  } catch (e) {
    throw new Error(`the backend at ${url} does not answer: ${(e as Error).message}`);
  }
  if (!health.ok) throw new Error(`the backend at ${url} answers ${health.status}`);
}

let serviceClient: SupabaseClient | null = null;
export function service(): SupabaseClient {
  serviceClient ??= newClient('service');
  return serviceClient;
}

export interface TestUser {
  id: string;
  email: string;
  password: string;
  name: string;
  client: SupabaseClient;
}

export async function makeUser(name: string, metadata: Record<string, unknown> = {}): Promise<TestUser> {
  const email = `${name.toLowerCase().replace(/[^a-z]+/g, '.')}.${randomUUID().slice(0, 8)}@pruebas.kavix.test`;
  const { data, error } = await service().auth.admin.createUser({
    email,
    password: PASSWORD,
    email_confirm: true,
    user_metadata: { full_name: name, ...metadata },
  });
  if (error || !data.user) throw new Error(`createUser: ${error?.message}`);
  await service().from('profiles').update({ full_name: name }).eq('id', data.user.id);
  const client = newClient('anon');
  const signIn = await client.auth.signInWithPassword({ email, password: PASSWORD });
  if (signIn.error) throw new Error(`signIn: ${signIn.error.message}`);
  return { id: data.user.id, email, password: PASSWORD, name, client };
}

// A company owned by `owner`, made the way the no-company page makes it.
export async function makeCompany(owner: TestUser, tradeName: string): Promise<string> {
  const slug = `${tradeName
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, '-')
    .replace(/^-|-$/g, '')}-${randomUUID().slice(0, 6)}`;
  const { data, error } = await owner.client.rpc('create_organization', {
    p_legal_name: `${tradeName} SpA`,
    p_trade_name: tradeName,
    p_slug: slug,
    p_tax_id: null,
    p_timezone: 'America/Santiago',
    p_contact_email: null,
    p_contact_phone: null,
    p_country: 'Chile',
  });
  if (error) throw new Error(`create_organization: ${error.message}`);
  return data as string;
}

export async function roleId(orgId: string, key: string): Promise<string> {
  const { data, error } = await service().from('roles').select('id').eq('org_id', orgId).eq('key', key).single();
  if (error) throw new Error(`role ${key}: ${error.message}`);
  return (data as { id: string }).id;
}

// Adds `user` to the company as a worker, as an administrator would.
export async function addMember(orgId: string, user: TestUser, key = 'worker'): Promise<void> {
  const { error } = await service()
    .from('memberships')
    .insert({
      org_id: orgId,
      user_id: user.id,
      role_id: await roleId(orgId, key),
      status: 'active',
    });
  if (error) throw new Error(`add member: ${error.message}`);
}

export async function signIn(
  page: Page,
  baseUrl: string,
  user: Pick<TestUser, 'email' | 'password'>,
  path = '/',
): Promise<void> {
  await page.goto(`${baseUrl}#${path}`);
  await page.getByLabel('Correo electrónico').fill(user.email);
  await page.getByLabel('Contraseña').fill(user.password);
  await page.getByRole('button', { name: 'Iniciar sesión' }).click();
}

// A pending invitation to the company for `email`, as the invitation dialog would make it; gives the
// token of its link.
export async function inviteToken(orgId: string, email: string, role: string, invitedBy: string): Promise<string> {
  const token = randomUUID().replace(/-/g, '');
  const { error } = await service()
    .from('invitations')
    .insert({
      org_id: orgId,
      email,
      role_id: role,
      invited_by: invitedBy,
      token_hash: tokenHash(token),
      status: 'pending',
      expires_at: new Date(Date.now() + 7 * 86_400_000).toISOString(),
    });
  if (error) throw new Error(`invitation: ${error.message}`);
  return token;
}

// Invitations keep only the digest of their link's secret.
export function tokenHash(token: string): string {
  return createHash('sha256').update(token, 'utf8').digest('hex');
}

// One browser and interface server for the file's tests; each page opens in a context of its own (its
// own stored session), closed after the file's last test.
export function usePages(): { newPage: () => Promise<Page>; url: () => string } {
  const rig = useBrowser();
  const contexts: BrowserContext[] = [];
  afterAll(async () => {
    for (const c of contexts) await c.close().catch(() => {});
  });
  return {
    async newPage() {
      const context = await rig().browser.newContext();
      contexts.push(context);
      return context.newPage();
    },
    url: () => rig().url,
  };
}

export const rail = (page: Page) => page.getByRole('navigation', { name: 'Navegación principal' });
