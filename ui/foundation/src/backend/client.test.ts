import { afterEach, beforeEach, expect, test, vi } from 'vitest';
import { installFakeHost } from '../testing/fakeHost';
import { SESSION_FILE } from './sessionStorage';

// The authentication server, answering the few calls a sign-in, a recovery and a sign-out make.
function fakeAuthServer() {
  const requests: string[] = [];
  const expiresAt = Math.floor(Date.now() / 1000) + 3600;
  const fetch = vi.fn(async (input: RequestInfo | URL, init?: RequestInit) => {
    const url = new URL(typeof input === 'string' ? input : input instanceof URL ? input.href : input.url);
    requests.push(`${init?.method ?? 'GET'} ${url.pathname}${url.search}`);
    const json = (body: unknown, status = 200) =>
      new Response(JSON.stringify(body), { status, headers: { 'content-type': 'application/json' } });
    if (url.pathname === '/auth/v1/token') {
      return json({
        access_token: 'access-1', token_type: 'bearer', expires_in: 3600, expires_at: expiresAt, refresh_token: 'refresh-1',
        user: { id: '6f1c2a64-5b1e-4c57-9a0e-1d2b3c4d5e6f', aud: 'authenticated', role: 'authenticated', email: 'ana@example.org',
          app_metadata: {}, user_metadata: {}, created_at: '2026-01-01T00:00:00Z' },
      });
    }
    if (url.pathname === '/auth/v1/recover') return json({});
    if (url.pathname === '/auth/v1/logout') return new Response(null, { status: 204 });
    return json({ message: 'not found' }, 404);
  });
  vi.stubGlobal('fetch', fetch);
  return requests;
}

async function startApp() {
  vi.resetModules();
  const { backend } = await import('./client');
  return backend;
}

const host = installFakeHost();
beforeEach(() => localStorage.clear());
afterEach(() => vi.unstubAllGlobals());

test('a sign-in in the shell is saved to the session file, restored after a restart and removed at sign-out', async () => {
  const requests = fakeAuthServer();
  const first = await startApp();
  const { error } = await first.auth.signInWithPassword({ email: 'ana@example.org', password: 'Secreta12345' });
  expect(error).toBeNull();
  const saved = host().disk.get(SESSION_FILE)?.['kavix-auth'];
  expect(typeof saved).toBe('string');
  expect(JSON.parse(saved as string)).toMatchObject({ access_token: 'access-1', refresh_token: 'refresh-1' });
  expect(localStorage.length).toBe(0);
  await first.auth.stopAutoRefresh();

  // A new process: the file is all that is left.
  host().files.clear();
  const second = await startApp();
  const { data } = await second.auth.getSession();
  expect(data.session?.user.email).toBe('ana@example.org');
  expect(requests.filter((r) => r.startsWith('POST /auth/v1/token'))).toHaveLength(1);

  await second.auth.signOut();
  expect(host().disk.get(SESSION_FILE)).not.toHaveProperty('kavix-auth');
  await second.auth.stopAutoRefresh();
});

test('a recovery request keeps its PKCE code verifier in the session file', async () => {
  const requests = fakeAuthServer();
  const client = await startApp();
  await client.auth.resetPasswordForEmail('ana@example.org', { redirectTo: 'kavix://auth-callback' });
  expect(host().disk.get(SESSION_FILE)?.['kavix-auth-code-verifier']).toEqual(expect.any(String));
  expect(requests.some((r) => r.startsWith('POST /auth/v1/recover'))).toBe(true);
  await client.auth.stopAutoRefresh();
});
