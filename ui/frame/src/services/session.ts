// What the session provider reads and writes for the signed-in user.
import type { RealtimeChannel, Session } from '@supabase/supabase-js';
import { unwrap, type Backend } from '@ui/foundation/src/backend/service';
import { toCompanyEntries } from '../session/companies';
import type { CompanyEntry, Profile, Role } from '../session/types';

// The session the client restored from its storage, or null.
export async function storedSession(client: Backend): Promise<Session | null> {
  const { data } = await client.auth.getSession();
  return data.session ?? null;
}

// Calls `onChange` with every session the client announces (null at sign-out) until stopped.
export function watchSession(client: Backend, onChange: (session: Session | null) => void): () => void {
  const { data } = client.auth.onAuthStateChange((_event, next) => onChange(next ?? null));
  return () => data.subscription.unsubscribe();
}

export async function readProfile(client: Backend, userId: string): Promise<Profile> {
  return unwrap(client.from('profiles').select('*').eq('id', userId).single()) as Promise<Profile>;
}

// The user's companies with the role held in each, sorted by trade name.
export async function readCompanies(client: Backend, userId: string): Promise<CompanyEntry[]> {
  const rows = await unwrap(
    client.from('memberships').select('*, org:organizations(*), role:roles(*)').eq('user_id', userId),
  );
  return toCompanyEntries(rows as never);
}

export async function readIsPlatformAdmin(client: Backend, userId: string): Promise<boolean> {
  return !!(await unwrap(client.from('platform_admins').select('user_id').eq('user_id', userId).maybeSingle()));
}

// The permission keys of a role: an owner holds the whole catalogue without any grant rows.
export async function readPermissionKeys(client: Backend, role: Pick<Role, 'id' | 'key'>): Promise<string[]> {
  if (role.key === 'owner') {
    const rows = await unwrap(client.from('permissions').select('key'));
    return ((rows ?? []) as { key: string }[]).map((row) => row.key);
  }
  const rows = await unwrap(client.from('role_permissions').select('permission_key').eq('role_id', role.id));
  return ((rows ?? []) as { permission_key: string }[]).map((row) => row.permission_key);
}

export async function saveLastCompany(client: Backend, userId: string, orgId: string): Promise<void> {
  await unwrap(client.from('profiles').update({ last_org_id: orgId }).eq('id', userId));
}

// Calls `onChange` at every change of the user's memberships until the returned function is called.
// When the backend closes the channel, the session is checked, so an ended one signs out at once.
// The realtime client is handed the user's token before the channel joins: a join sent without it
// would be answered as for an anonymous caller, and the user's changes would not arrive.
export function watchMemberships(client: Backend, userId: string, onChange: () => void): () => void {
  let live = true;
  let channel: RealtimeChannel | null = null;
  void client.realtime
    .setAuth()
    // Without a token the join is answered as for an anonymous caller and simply delivers nothing;
    // the next sign-in event hands the token again.
    .catch(() => {})
    .then(() => {
      if (!live) return;
      channel = client
        .channel(`me:${userId}`)
        .on(
          'postgres_changes',
          { event: '*', schema: 'public', table: 'memberships', filter: `user_id=eq.${userId}` },
          onChange,
        )
        .subscribe((status) => {
          // The backend closes the channels of a login session that has ended (an administrator
          // closed it): asking for the user then fails as such, and the client signs out here too.
          if (live && (status === 'CLOSED' || status === 'CHANNEL_ERROR')) void client.auth.getUser();
        });
    });
  return () => {
    live = false;
    if (channel) void client.removeChannel(channel);
  };
}

// Ends this login session at the backend; a refusal (the backend out of reach) is thrown.
export async function signOutHere(client: Backend): Promise<void> {
  await unwrap(client.auth.signOut({ scope: 'local' }));
}
