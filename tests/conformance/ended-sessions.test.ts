// A login session that ends takes its access tokens with it at once: REST, storage, functions and
// realtime refuse them, and an open channel of that session is closed with the reason.
import { afterEach, describe, expect, it } from 'vitest';
import { FunctionsHttpError, type RealtimeChannel, type SupabaseClient } from '@supabase/supabase-js';
import { randomBytes } from 'node:crypto';
import { backendKeys, clusterSql, newClient } from './support';
import { closeAll, refused, subscribed, waitFor } from './realtime-support';

const ENDED = 'Session from session_id claim in JWT does not exist';
const service = newClient('service');
const open: SupabaseClient[] = [];
afterEach(async () => {
  await closeAll(...open.splice(0));
});

async function account() {
  const email = `ended-${randomBytes(6).toString('hex')}@example.com`;
  const password = `Clave-${randomBytes(6).toString('hex')}-9Az`;
  const created = await service.auth.admin.createUser({ email, password, email_confirm: true });
  if (created.error) throw created.error;
  return { id: created.data.user!.id, email, password };
}

async function signedIn(a: { email: string; password: string }): Promise<SupabaseClient> {
  const client = newClient('anon');
  const { error } = await client.auth.signInWithPassword(a);
  if (error) throw error;
  await client.realtime.setAuth();
  open.push(client);
  return client;
}

const png = (text: string) =>
  new Blob([Buffer.from([0x89, 0x50, 0x4e, 0x47]), Buffer.from(text)], { type: 'image/png' });

// A private channel of the user, joined, with what it is told and what it becomes.
async function ownChannel(client: SupabaseClient, userId: string) {
  const statuses: string[] = [];
  const system: { status?: string; message?: string }[] = [];
  const channel: RealtimeChannel = client.channel(`me:${userId}`, { config: { private: true } });
  channel.on('system', {}, (m) => system.push(m));
  await new Promise<void>((resolve, reject) =>
    channel.subscribe((s, err) => {
      statuses.push(s);
      if (s === 'SUBSCRIBED') resolve();
      else if (statuses.length === 1) reject(err ?? new Error(s));
    }),
  );
  return { statuses, system };
}

async function expectRefused(client: SupabaseClient, userId: string, path: string) {
  const rest = await client.from('profiles').select('id').eq('id', userId);
  expect(rest.status).toBe(401);
  expect(rest.error).toMatchObject({ code: 'PGRST301', message: ENDED });

  const stored = await client.storage.from('avatars').download(path);
  expect(stored.error).toMatchObject({ status: 401, statusCode: '401', message: ENDED });

  const fn = await client.functions.invoke('echo', { body: {} });
  expect(fn.error).toBeInstanceOf(FunctionsHttpError);
  expect(((fn.error as FunctionsHttpError).context as Response).status).toBe(401);

  expect(await refused(client.channel(`me:${userId}`, { config: { private: true } }))).toMatch(ENDED);
}

describe('ended login sessions', () => {
  it('after signing out the other sessions, their next request and their channels are refused', async () => {
    const a = await account();
    const [kept, other] = await Promise.all([signedIn(a), signedIn(a)]);
    const path = `${a.id}/${randomBytes(4).toString('hex')}.png`;
    expect((await other.storage.from('avatars').upload(path, png('x'))).error).toBeNull();
    expect((await other.from('profiles').select('id').eq('id', a.id)).status).toBe(200);
    expect((await other.functions.invoke('echo', { body: {} })).error).toBeNull();
    const live = await ownChannel(other, a.id);

    expect((await kept.auth.signOut({ scope: 'others' })).error).toBeNull();

    await expectRefused(other, a.id, path);
    await waitFor(() => live.statuses.includes('CLOSED'));
    expect(live.system).toContainEqual(expect.objectContaining({ status: 'error', message: ENDED }));

    // The session that stayed keeps working everywhere.
    expect((await kept.from('profiles').select('id').eq('id', a.id)).status).toBe(200);
    expect((await kept.storage.from('avatars').download(path)).error).toBeNull();
    await subscribed(kept.channel(`me:${a.id}`, { config: { private: true } }));
  });

  it('the own token is refused after "Cerrar esta sesión", and auth reports the session as missing', async () => {
    const a = await account();
    const client = await signedIn(a);
    const token = (await client.auth.getSession()).data.session!.access_token;
    expect((await client.auth.signOut({ scope: 'local' })).error).toBeNull();
    const replay = newClient('anon', { accessToken: token });
    const rest = await replay.from('profiles').select('id');
    expect(rest.status).toBe(401);
    expect(rest.error).toMatchObject({ code: 'PGRST301', message: ENDED });
    const { url, anon_key } = backendKeys();
    const user = await fetch(`${url}/auth/v1/user`, {
      headers: { apikey: anon_key, authorization: `Bearer ${token}` },
    });
    expect(user.status).toBe(403);
    expect(await user.json()).toMatchObject({ error_code: 'session_not_found' });
  });

  it('a session ended in the database itself (as an administrator ends one) is refused too', async () => {
    const a = await account();
    const client = await signedIn(a);
    const token = (await client.auth.getSession()).data.session!.access_token;
    const sessionId = JSON.parse(Buffer.from(token.split('.')[1]!, 'base64url').toString('utf8')).session_id as string;
    expect(sessionId).toMatch(/^[0-9a-f-]{36}$/);
    const live = await ownChannel(client, a.id);
    clusterSql(`delete from auth.sessions where id = '${sessionId}'`);
    // Told by the database's notification, which arrives just after the deletion commits.
    await waitFor(() => live.statuses.includes('CLOSED'));
    expect(live.system).toContainEqual(expect.objectContaining({ status: 'error', message: ENDED }));
    const rest = await client.from('profiles').select('id');
    expect(rest.status).toBe(401);
    expect(rest.error).toMatchObject({ code: 'PGRST301', message: ENDED });
  });
});
