// The official client, configured as the user interface configures it, against the local backend.
import { createClient, type SupabaseClient } from '@supabase/supabase-js';
import { existsSync, readFileSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import WebSocket from 'ws';
import { randomBytes } from 'node:crypto';

export interface BackendKeys {
  url: string;
  anon_key: string;
  service_key: string;
}

export function backendKeys(): BackendKeys {
  const file = process.env.KAVIX_KEYS_FILE ?? new URL('../../.local/keys.json', import.meta.url).pathname;
  const keys = JSON.parse(readFileSync(file, 'utf8')) as BackendKeys;
  return { ...keys, url: process.env.KAVIX_BACKEND_URL ?? keys.url };
}

// A client with its own in-memory session storage, so several users can be signed in side by side.
export function newClient(key: 'anon' | 'service' = 'anon', options: { accessToken?: string } = {}): SupabaseClient {
  const k = backendKeys();
  const memory = new Map<string, string>();
  return createClient(k.url, key === 'anon' ? k.anon_key : k.service_key, {
    auth: {
      flowType: 'pkce',
      detectSessionInUrl: false,
      persistSession: key === 'anon',
      autoRefreshToken: false,
      storageKey: 'kavix-auth',
      storage: {
        getItem: (name) => memory.get(name) ?? null,
        setItem: (name, value) => void memory.set(name, value),
        removeItem: (name) => void memory.delete(name),
      },
    },
    realtime: { transport: WebSocket as never, params: { eventsPerSecond: 20 } },
    global: options.accessToken ? { headers: { Authorization: `Bearer ${options.accessToken}` } } : {},
  });
}

export interface TestUser {
  id: string;
  email: string;
  client: SupabaseClient;
}

// A new confirmed account, made with the service key, and a client signed in as it.
export async function signedInUser(prefix: string, service: SupabaseClient = newClient('service')): Promise<TestUser> {
  const tag = randomBytes(6).toString('hex');
  const email = `${prefix}-${tag}@example.com`;
  const password = `Clave-${tag}-9Az`;
  const created = await service.auth.admin.createUser({ email, password, email_confirm: true });
  if (created.error) throw created.error;
  const client = newClient('anon');
  const signed = await client.auth.signInWithPassword({ email, password });
  if (signed.error) throw signed.error;
  return { id: created.data.user!.id, email, client };
}

// A new company owned by `owner`, named with `prefix` and a random tag.
export async function newCompany(owner: TestUser, prefix: string): Promise<string> {
  const slug = `${prefix}-${randomBytes(5).toString('hex')}`;
  const { data, error } = await owner.client.rpc('create_organization', {
    p_legal_name: `Empresa ${slug} SpA`,
    p_trade_name: `Empresa ${slug}`,
    p_slug: slug,
    p_tax_id: null,
    p_timezone: 'America/Santiago',
    p_contact_email: null,
    p_contact_phone: null,
    p_country: null,
  });
  if (error) throw error;
  return data as string;
}

// Makes `user` a member of `org` with the role `key`, through the service key; the membership's id.
export async function addMembership(
  service: SupabaseClient,
  user: { id: string },
  org: string,
  key = 'worker',
  status = 'active',
): Promise<string> {
  const role = await service.from('roles').select('id').eq('org_id', org).eq('key', key).single();
  const { data, error } = await service
    .from('memberships')
    .insert({ user_id: user.id, org_id: org, role_id: role.data!.id, status })
    .select('id')
    .single();
  if (error) throw error;
  return data.id as string;
}

// The socket folder of the test backend's own cluster: under its data folder, or where the data
// folder's `cluster-home` file says it went (a checkout the database's user cannot enter).
export function clusterSocketDir(): string {
  return join(clusterHome(), 'run');
}

// The test backend's data folder, as scripts/test names it; a backend started by hand uses the default.
export function testDataDir(): string {
  return process.env.KAVIX_TEST_DATA_DIR ?? new URL('../../.local/test-run', import.meta.url).pathname;
}

// Where the test cluster's own files live (`pgdata`, `run`, `postgres.log`): the data folder, or the
// folder its `cluster-home` names when the database's user could not enter the data folder.
export function clusterHome(): string {
  const marker = join(testDataDir(), 'cluster-home');
  return existsSync(marker) ? readFileSync(marker, 'utf8').trim() : testDataDir();
}

// Runs SQL in that cluster as its superuser and returns psql's unaligned output.
export function clusterSql(sql: string): string {
  return execFileSync(
    'psql',
    ['-h', clusterSocketDir(), '-U', 'postgres', '-d', 'postgres', '-v', 'ON_ERROR_STOP=1', '-Atc', sql],
    { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] },
  ).trim();
}
