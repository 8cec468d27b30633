// Authentication through the official client: sign-in, refresh rotation, the user, sign-out
// scopes, recovery by mail with PKCE, administration, and the limits on guessing.
import { describe, expect, it } from 'vitest';
import { randomBytes } from 'node:crypto';
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import type { SupabaseClient } from '@supabase/supabase-js';
import { backendKeys, newClient } from './support';

const service = newClient('service');
const keys = backendKeys();

function strongPassword(): string {
  return `Clave-${randomBytes(6).toString('hex')}-9Az`;
}

async function account(meta: Record<string, unknown> = {}) {
  const email = `auth-${randomBytes(6).toString('hex')}@example.com`;
  const password = strongPassword();
  const created = await service.auth.admin.createUser({ email, password, email_confirm: true, user_metadata: meta });
  if (created.error) throw created.error;
  return { email, password, id: created.data.user!.id };
}

async function signedIn(email: string, password: string): Promise<SupabaseClient> {
  const client = newClient('anon');
  const { error } = await client.auth.signInWithPassword({ email, password });
  if (error) throw error;
  return client;
}

function claims(token: string): Record<string, unknown> {
  const [, payload = ''] = token.split('.');
  return JSON.parse(Buffer.from(payload, 'base64url').toString('utf8'));
}

async function rawRefresh(refresh_token: string) {
  const res = await fetch(`${keys.url}/auth/v1/token?grant_type=refresh_token`, {
    method: 'POST',
    headers: { apikey: keys.anon_key, 'content-type': 'application/json' },
    body: JSON.stringify({ refresh_token }),
  });
  return {
    status: res.status,
    body: (await res.json()) as { access_token: string; refresh_token: string; message?: string; code?: string },
  };
}

function outboxDir(): string {
  const dataDir = process.env.KAVIX_TEST_DATA_DIR ?? new URL('../../.local/test-run', import.meta.url).pathname;
  return join(dataDir, 'outbox');
}

async function mailTo(email: string): Promise<{ link: string; text: string }[]> {
  const dir = outboxDir();
  return readdirSync(dir)
    .filter((f) => f.endsWith('.json') && !f.startsWith('.'))
    .map((f) => JSON.parse(readFileSync(join(dir, f), 'utf8')))
    .filter((m) => m.to === email);
}

describe('password sign-in', () => {
  it('answers with a session the client keeps, whose token names its login session', async () => {
    const a = await account({ full_name: 'Prueba Uno' });
    const client = newClient('anon');
    const { data, error } = await client.auth.signInWithPassword({ email: a.email, password: a.password });
    expect(error).toBeNull();
    const s = data.session!;
    expect(s.expires_in).toBe(3600);
    const c = claims(s.access_token);
    expect(c).toMatchObject({ sub: a.id, role: 'authenticated', aud: 'authenticated', email: a.email });
    expect(c.exp).toBe(s.expires_at);
    expect(typeof c.session_id).toBe('string');
    expect(s.user.user_metadata.full_name).toBe('Prueba Uno');
    const user = await client.auth.getUser();
    expect(user.data.user?.id).toBe(a.id);
  });

  it.each([
    ['a wrong password', (a: { email: string }) => ({ email: a.email, password: 'Incorrecta-123' })],
    [
      'an unknown address',
      () => ({ email: `nadie-${randomBytes(4).toString('hex')}@example.com`, password: 'Incorrecta-123' }),
    ],
    [
      'the address in other letter case and a wrong password',
      (a: { email: string }) => ({ email: a.email.toUpperCase(), password: 'x' }),
    ],
  ])('refuses %s with the same message', async (_name, creds) => {
    const a = await account();
    const { data, error } = await newClient('anon').auth.signInWithPassword(creds(a));
    expect(data.session).toBeNull();
    expect(error?.message).toBe('Invalid login credentials');
    expect(error?.status).toBe(400);
  });

  it('accepts the address in any letter case', async () => {
    const a = await account();
    await expect(signedIn(a.email.toUpperCase(), a.password)).resolves.toBeTruthy();
  });

  it('stops guessing after repeated failures, even with the right password', async () => {
    const a = await account();
    const client = newClient('anon');
    for (let i = 0; i < 10; i++) {
      const { error } = await client.auth.signInWithPassword({ email: a.email, password: `Mala-${i}-Clave` });
      expect(error?.message).toBe('Invalid login credentials');
    }
    const { error } = await client.auth.signInWithPassword({ email: a.email, password: a.password });
    expect(error?.status).toBe(429);
    expect(error?.message).toMatch(/rate limit/i);
  });

  it('has no self-registration', async () => {
    const { error } = await newClient('anon').auth.signUp({ email: 'propio@example.com', password: strongPassword() });
    expect(error?.message).toBe('Signups not allowed for this instance');
  });
});

describe('refresh tokens', () => {
  it('rotate, tolerate a reuse within a few seconds, and end the session on a later reuse', async () => {
    const a = await account();
    const client = await signedIn(a.email, a.password);
    const first = (await client.auth.getSession()).data.session!;

    const rotated = await rawRefresh(first.refresh_token);
    expect(rotated.status).toBe(200);
    expect(rotated.body.refresh_token).not.toBe(first.refresh_token);
    expect(claims(rotated.body.access_token).session_id).toBe(claims(first.access_token).session_id);

    // Another window refreshing with the same token at the same moment still gets in.
    const raced = await rawRefresh(first.refresh_token);
    expect(raced.status).toBe(200);

    // Replayed until the reuse window closes (a few seconds; scripts/test shortens it): inside it
    // each replay still gets in, the first one after it ends the session.
    const deadline = Date.now() + 20_000;
    let replayed = await rawRefresh(first.refresh_token);
    while (replayed.status === 200 && Date.now() < deadline) {
      await new Promise((r) => setTimeout(r, 200));
      replayed = await rawRefresh(first.refresh_token);
    }
    expect(replayed.status).toBe(400);
    expect(replayed.body.message).toBe('Invalid Refresh Token: Already Used');
    // The whole session is gone: its newer tokens no longer work either.
    const after = await rawRefresh(rotated.body.refresh_token);
    expect(after.body.code).toBe('refresh_token_not_found');
  }, 30_000);

  it('refuses an unknown token', async () => {
    const res = await rawRefresh('no-es-un-token');
    expect(res.status).toBe(400);
    expect(res.body.message).toBe('Invalid Refresh Token: Refresh Token Not Found');
  });

  it('refreshSession through the client carries updated metadata', async () => {
    const a = await account({ must_change_password: true });
    const client = await signedIn(a.email, a.password);
    const { error } = await client.auth.updateUser({
      password: strongPassword(),
      data: { must_change_password: false },
    });
    expect(error).toBeNull();
    const { data } = await client.auth.refreshSession();
    expect(data.session?.user.user_metadata.must_change_password).toBe(false);
  });
});

describe('the user', () => {
  it('merges metadata and changes the password', async () => {
    const a = await account({ full_name: 'Marta' });
    const client = await signedIn(a.email, a.password);
    await client.auth.updateUser({ data: { theme: 'dark' } });
    const next = strongPassword();
    const { data, error } = await client.auth.updateUser({ password: next, data: { lang: 'es' } });
    expect(error).toBeNull();
    expect(data.user?.user_metadata).toMatchObject({ full_name: 'Marta', theme: 'dark', lang: 'es' });
    await expect(signedIn(a.email, next)).resolves.toBeTruthy();
    await expect(signedIn(a.email, a.password)).rejects.toThrow('Invalid login credentials');
  });

  it.each([
    ['too short', 'Ab1', 'weak_password', /^Password should be at least 10 characters/],
    ['without a digit', 'SoloLetrasAqui', 'weak_password', /^Password should contain/],
    ['without upper case', 'minusculas123', 'weak_password', /^Password should contain/],
    ['with accented letters standing in for upper case', 'ñandúes1234', 'weak_password', /^Password should contain/],
  ])('refuses a password %s', async (_name, password, code, message) => {
    const a = await account();
    const client = await signedIn(a.email, a.password);
    const { error } = await client.auth.updateUser({ password });
    expect(error?.code).toBe(code);
    expect(error?.message).toMatch(message);
    await expect(signedIn(a.email, a.password)).resolves.toBeTruthy();
  });

  it('refuses the same password again', async () => {
    const a = await account();
    const client = await signedIn(a.email, a.password);
    const { error } = await client.auth.updateUser({ password: a.password });
    expect(error?.code).toBe('same_password');
  });

  it('keeps a forced password change until a new password is chosen', async () => {
    const a = await account({ must_change_password: true });
    const client = await signedIn(a.email, a.password);
    const skipped = await client.auth.updateUser({ data: { must_change_password: false } });
    expect(skipped.error).toMatchObject({
      status: 422,
      code: 'validation_failed',
      message: 'Para terminar el cambio obligatorio de contraseña hay que elegir una contraseña nueva.',
    });
    expect((await client.auth.getUser()).data.user?.user_metadata.must_change_password).toBe(true);
  });

  it('needs a signed-in user', async () => {
    const res = await fetch(`${keys.url}/auth/v1/user`, {
      headers: { apikey: keys.anon_key, authorization: `Bearer ${keys.anon_key}` },
    });
    expect(res.status).toBe(403);
  });
});

describe('sign-out scopes', () => {
  async function three(a: { email: string; password: string }) {
    return Promise.all([signedIn(a.email, a.password), signedIn(a.email, a.password), signedIn(a.email, a.password)]);
  }
  async function alive(c: SupabaseClient): Promise<boolean> {
    const token = (await c.auth.getSession()).data.session?.access_token;
    if (!token) return false;
    const res = await fetch(`${keys.url}/auth/v1/user`, {
      headers: { apikey: keys.anon_key, authorization: `Bearer ${token}` },
    });
    return res.status === 200;
  }

  it.each([
    ['others', [true, false, false]],
    ['local', [false, true, true]],
    ['global', [false, false, false]],
  ] as const)('scope %s ends the expected sessions', async (scope, expected) => {
    const a = await account();
    const clients = await three(a);
    const { error } = await clients[0].auth.signOut({ scope });
    expect(error).toBeNull();
    expect(await Promise.all(clients.map(alive))).toEqual(expected);
  });

  it('lists the own login sessions with their device and address', async () => {
    const a = await account();
    const clients = await three(a);
    const { data, error } = await clients[0].rpc('my_sessions');
    expect(error).toBeNull();
    expect(data).toHaveLength(3);
    for (const s of data as { ip: string; user_agent: string; created_at: string; updated_at: string }[]) {
      expect(s.ip).toMatch(/127\.0\.0\.1|::1/);
      expect(s.user_agent).toBeTruthy();
      expect(Date.parse(s.updated_at)).toBeGreaterThanOrEqual(Date.parse(s.created_at));
    }
    const other = await account();
    const stranger = await signedIn(other.email, other.password);
    expect((await stranger.rpc('my_sessions')).data).toHaveLength(1);
  });
});

describe('recovery by mail', () => {
  async function recoveryCode(client: SupabaseClient, email: string, redirectTo = 'kavix://auth-callback') {
    const { error } = await client.auth.resetPasswordForEmail(email, { redirectTo });
    expect(error).toBeNull();
    const mails = await mailTo(email);
    const link = mails.at(-1)!.link;
    const res = await fetch(link, { redirect: 'manual' });
    expect(res.status).toBe(303);
    return new URL(res.headers.get('location')!);
  }

  it('mails a link that leads back with a single-use code for the new session', async () => {
    const a = await account();
    const client = newClient('anon');
    const back = await recoveryCode(client, a.email);
    expect(`${back.protocol}//${back.host}`).toBe('kavix://auth-callback');
    expect(back.searchParams.get('type')).toBe('recovery');
    const code = back.searchParams.get('code')!;

    // The verifier the client keeps for the exchange, to replay the exchange by hand afterwards.
    const stored = await (
      client.auth as unknown as { storage: { getItem(k: string): Promise<string | null> } }
    ).storage.getItem('kavix-auth-code-verifier');
    const verifier = (JSON.parse(stored!) as string).split('/')[0];
    expect(verifier).toMatch(/^[A-Za-z0-9._~-]{43,}$/);
    const { data, error } = await client.auth.exchangeCodeForSession(code);
    expect(error).toBeNull();
    expect(data.user?.id).toBe(a.id);
    const next = strongPassword();
    expect((await client.auth.updateUser({ password: next })).error).toBeNull();
    await expect(signedIn(a.email, next)).resolves.toBeTruthy();

    const again = await fetch(`${keys.url}/auth/v1/token?grant_type=pkce`, {
      method: 'POST',
      headers: { apikey: keys.anon_key, 'content-type': 'application/json' },
      body: JSON.stringify({ auth_code: code, code_verifier: verifier }),
    });
    expect(again.status).toBe(404);
    expect(await again.json()).toMatchObject({ error_code: 'flow_state_not_found' });
  });

  it('refuses the code to a client without the matching verifier', async () => {
    const a = await account();
    const back = await recoveryCode(newClient('anon'), a.email);
    const thief = newClient('anon');
    await thief.auth.resetPasswordForEmail(`otro-${randomBytes(3).toString('hex')}@example.com`); // stores a verifier of its own
    const { error } = await thief.auth.exchangeCodeForSession(back.searchParams.get('code')!);
    expect(error?.message).toBe('code challenge does not match previously saved code verifier');
  });

  it('answers the same for an unknown address and sends nothing', async () => {
    const email = `nadie-${randomBytes(4).toString('hex')}@example.com`;
    const { error } = await newClient('anon').auth.resetPasswordForEmail(email, {
      redirectTo: 'kavix://auth-callback',
    });
    expect(error).toBeNull();
    expect(await mailTo(email)).toHaveLength(0);
  });

  it('sends a used or forged link back with a Spanish explanation', async () => {
    const a = await account();
    await recoveryCode(newClient('anon'), a.email);
    const link = (await mailTo(a.email)).at(-1)!.link;
    const forged = link.replace(/token=[^&]+/, 'token=falso');
    for (const url of [link, forged]) {
      const res = await fetch(url, { redirect: 'manual' });
      const back = new URL(res.headers.get('location')!);
      expect(back.searchParams.get('code')).toBeNull();
      expect(back.searchParams.get('error_description')).toBe('El enlace expiró o ya fue usado. Solicita uno nuevo.');
    }
  });

  it('never leads to a foreign site', async () => {
    const a = await account();
    const back = await recoveryCode(newClient('anon'), a.email, 'https://atacante.example/robar');
    expect(back.protocol).toBe('kavix:');
  });

  it('limits how often a mail is sent to one address', async () => {
    const a = await account();
    const client = newClient('anon');
    for (let i = 0; i < 3; i++) expect((await client.auth.resetPasswordForEmail(a.email)).error).toBeNull();
    const { error } = await client.auth.resetPasswordForEmail(a.email);
    expect(error?.message).toMatch(/rate limit/i);
    expect(await mailTo(a.email)).toHaveLength(3);
  });
});

describe('administration', () => {
  it('creates accounts only with the service key', async () => {
    const email = `adm-${randomBytes(4).toString('hex')}@example.com`;
    const anon = await newClient('anon').auth.admin.createUser({ email, password: strongPassword() });
    expect(anon.error?.status).toBe(403);
    const a = await account();
    const client = await signedIn(a.email, a.password);
    const token = (await client.auth.getSession()).data.session!.access_token;
    const res = await fetch(`${keys.url}/auth/v1/admin/users`, {
      method: 'POST',
      headers: { apikey: keys.anon_key, authorization: `Bearer ${token}`, 'content-type': 'application/json' },
      body: JSON.stringify({ email, password: strongPassword() }),
    });
    expect(res.status).toBe(403);
  });

  it('refuses a second account with the same address, and makes the profile with the account', async () => {
    const a = await account({ full_name: 'Rosa Díaz' });
    const dup = await service.auth.admin.createUser({ email: a.email.toUpperCase(), password: strongPassword() });
    expect(dup.error?.status).toBe(422);
    const client = await signedIn(a.email, a.password);
    const { data } = await client.from('profiles').select('id,email,full_name').eq('id', a.id).single();
    expect(data).toEqual({ id: a.id, email: a.email, full_name: 'Rosa Díaz' });
  });
});
