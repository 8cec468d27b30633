// The database restarted under a running backend: pooled connections broken by the restart are
// made again before their statement runs, a database that is down is answered with a 503, and the
// change feed reconnects and delivers what was written meanwhile. Run alone (its own layer): the
// restart cuts every connection of the cluster.
import { randomBytes } from 'node:crypto';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import type { RealtimePostgresChangesPayload, SupabaseClient } from '@supabase/supabase-js';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { backendKeys, clusterHome, newClient, signedInUser, type TestUser } from '../support';
import { closeAll, subscribed, uniqueTopic, waitFor } from '../realtime-support';

// The test cluster's own pg_ctl; the cluster runs as postgres when the tests run as root.
const PG_CTL = '/usr/lib/postgresql/15/bin/pg_ctl';
function pgCtl(...args: string[]): void {
  const command = ['-D', join(clusterHome(), 'pgdata'), ...args];
  const asRoot = process.getuid?.() === 0;
  execFileSync(asRoot ? 'runuser' : PG_CTL, asRoot ? ['-u', 'postgres', '--', PG_CTL, ...command] : command, {
    stdio: ['ignore', 'ignore', 'pipe'],
  });
}
const start = () => pgCtl('-l', join(clusterHome(), 'postgres.log'), '-w', 'start');

const service = newClient('service');
let user: TestUser;
let orgId: string;
let roleId: string;

beforeAll(async () => {
  user = await signedInUser('restart');
  await user.client.realtime.setAuth();
  const slug = `restart-${randomBytes(6).toString('hex')}`;
  const org = await service
    .from('organizations')
    .insert({ slug, trade_name: 'Reinicio', legal_name: 'Reinicio SpA' })
    .select('id')
    .single();
  expect(org.error).toBeNull();
  orgId = org.data!.id as string;
  const role = await service
    .from('roles')
    .insert({ org_id: orgId, key: 'worker', name: 'Trabajador', rank: 10 })
    .select('id')
    .single();
  expect(role.error).toBeNull();
  roleId = role.data!.id as string;
});

afterAll(async () => {
  // Whatever happened, the cluster is left running for the layers after this one.
  try {
    pgCtl('status');
  } catch {
    start();
  }
  await closeAll(user.client);
});

// Many reads at once, so that most pooled connections are in use (and so broken by a restart).
async function reads(client: SupabaseClient, n = 24): Promise<{ status: number; code?: string }[]> {
  return Promise.all(
    Array.from({ length: n }, async () => {
      const r = await client.from('organizations').select('id').limit(1);
      return { status: r.status, code: r.error?.code };
    }),
  );
}

describe('a database restart under the running backend', () => {
  it('loses no request, and the change feed delivers what was written meanwhile', async () => {
    const changes: RealtimePostgresChangesPayload<Record<string, unknown>>[] = [];
    await subscribed(
      user.client
        .channel(uniqueTopic('me'))
        .on(
          'postgres_changes',
          { event: 'INSERT', schema: 'public', table: 'memberships', filter: `user_id=eq.${user.id}` },
          (p) => changes.push(p),
        ),
    );
    expect((await reads(user.client)).every((r) => r.status === 200)).toBe(true);

    pgCtl('-m', 'fast', '-w', 'restart', '-l', join(clusterHome(), 'postgres.log'));

    // Every pooled connection was cut: each is made again before its statement runs.
    expect(await reads(user.client)).toEqual(Array(24).fill({ status: 200, code: undefined }));
    expect((await reads(service)).every((r) => r.status === 200)).toBe(true);
    const me = await user.client.auth.getUser();
    expect(me.error).toBeNull();

    const joined = await service
      .from('memberships')
      .insert({ user_id: user.id, org_id: orgId, role_id: roleId })
      .select('id')
      .single();
    expect(joined.error).toBeNull();
    await waitFor(() => changes.some((c) => (c.new as { id: string }).id === joined.data!.id), 15_000);
  });

  it('answers 503 while the database is down, and serves again once it is back', async () => {
    pgCtl('-m', 'fast', '-w', 'stop');
    try {
      const rest = await user.client.from('organizations').select('id').limit(1);
      expect(rest.status).toBe(503);
      expect(rest.error).toMatchObject({
        code: 'PGRST001',
        message: 'Database connection error: the database is unreachable',
      });
      expect(rest.error?.details ?? null).toBeNull();
      const keys = backendKeys();
      const token = (await user.client.auth.getSession()).data.session!.access_token;
      const auth = await fetch(`${keys.url}/auth/v1/user`, {
        headers: { apikey: keys.anon_key, authorization: `Bearer ${token}` },
      });
      expect(auth.status).toBe(503);
      expect(await auth.json()).toMatchObject({ error: 'database unreachable' });
    } finally {
      start();
    }
    expect((await reads(user.client)).every((r) => r.status === 200)).toBe(true);
  });
});
