// The demo data that a new database starts with: its accounts sign in and land in their companies.
// Read only: other layers use the same accounts.
import { describe, expect, it } from 'vitest';
import { newClient } from './support';

const PASSWORD = 'KavixDemo2026';

async function as(email: string) {
  const client = newClient('anon');
  const { data, error } = await client.auth.signInWithPassword({ email, password: PASSWORD });
  if (error) throw error;
  return { client, user: data.user! };
}

async function companies(email: string) {
  const { client, user } = await as(email);
  const { data } = await client
    .from('memberships')
    .select('org:organizations(slug),role:roles(key,rank)')
    .eq('user_id', user.id);
  return (data as unknown as { org: { slug: string }; role: { key: string | null; rank: number } }[])
    .map((m) => `${m.org.slug}:${m.role.key ?? m.role.rank}`)
    .sort();
}

describe('demo data', () => {
  it.each([
    ['carla@andes.local', ['andes-logistica:owner']],
    ['diego@andes.local', ['andes-logistica:60', 'pacifico-diseno:guest']],
    ['elena@andes.local', ['andes-logistica:worker']],
    ['gabriela@pacifico.local', ['pacifico-diseno:owner']],
    ['admin@kavix.local', []],
  ])('%s belongs where expected', async (email, expected) => {
    expect(await companies(email)).toEqual(expected);
  });

  it('has a platform administrator', async () => {
    const { client, user } = await as('admin@kavix.local');
    const { data } = await client.from('platform_admins').select('user_id').eq('user_id', user.id).maybeSingle();
    expect(data).toEqual({ user_id: user.id });
  });

  it('has an account with a temporary password and an invitation waiting', async () => {
    const { client, user } = await as('nuevo@andes.local');
    expect(user.user_metadata.must_change_password).toBe(true);
    // Until the temporary password is replaced the account reaches nothing but auth, so the
    // invitation is read with the service key.
    const held = await client.rpc('my_pending_invitations', {});
    expect(held.status).toBe(403);
    const service = newClient('service');
    const carla = await service.from('profiles').select('id,full_name').eq('email', 'carla@andes.local').single();
    expect(carla.data?.full_name).toBe('Carla Rojas');
    const { data } = await service
      .from('invitations')
      .select('invited_by,org:organizations(trade_name),role:roles(name)')
      .eq('email', 'nuevo@andes.local')
      .eq('status', 'pending');
    expect(data).toEqual([
      { invited_by: carla.data!.id, org: { trade_name: 'Andes Logística' }, role: { name: 'Colaborador' } },
    ]);
  });
});
