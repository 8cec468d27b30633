// The profile page's reads and writes: the user's profile and contacts, the picture, the password
// and the login sessions.
import { unwrap, type Backend } from '@ui/foundation/src/backend/service';
import { blankToNull } from '../profileHelpers';

export interface OwnSession {
  id: string;
  user_agent: string | null;
  ip: string | null;
  created_at: string;
  updated_at: string | null;
}

export interface Contacts {
  phone: string;
  workPhone: string;
}

// The personal phone and the work phone in one company; blank when none is stored.
export async function readContacts(client: Backend, userId: string, membershipId: string): Promise<Contacts> {
  const [own, work] = await Promise.all([
    unwrap(client.from('profile_private').select('phone').eq('id', userId).maybeSingle()),
    unwrap(client.from('member_contacts').select('work_phone').eq('membership_id', membershipId).maybeSingle()),
  ]);
  return {
    phone: (own as { phone: string | null } | null)?.phone ?? '',
    workPhone: (work as { work_phone: string | null } | null)?.work_phone ?? '',
  };
}

export interface ProfileChanges {
  userId: string;
  orgId: string;
  membershipId: string;
  fullName: string;
  timezone: string;
  statusText: string;
  phone: string;
  workPhone: string;
  showPhone: boolean;
}

// Sends the four writes together; when any fails, the first failure in this order is thrown once all
// have answered.
export async function saveProfile(client: Backend, c: ProfileChanges): Promise<void> {
  const now = new Date().toISOString();
  const results = await Promise.all(
    [
      client
        .from('profiles')
        .update({
          full_name: c.fullName.trim(),
          timezone: c.timezone,
          status_text: c.statusText === '' ? null : c.statusText,
        })
        .eq('id', c.userId),
      client.from('profile_private').upsert({ id: c.userId, phone: blankToNull(c.phone), updated_at: now }),
      client.from('memberships').update({ show_phone: c.showPhone }).eq('id', c.membershipId),
      client.from('member_contacts').upsert({
        membership_id: c.membershipId,
        org_id: c.orgId,
        user_id: c.userId,
        work_phone: blankToNull(c.workPhone),
        updated_at: now,
      }),
    ].map((q) => Promise.resolve(q).catch((error: unknown) => ({ error }))),
  );
  const failed = results.find((r) => r.error);
  if (failed) throw failed.error;
}

// Uploads the new picture at `path` and points the profile at it, then removes the earlier one. When
// the profile cannot be changed the new object is removed again, so it is never left unused.
export async function replaceAvatar(
  client: Backend,
  userId: string,
  path: string,
  file: File,
  earlier: string | null,
): Promise<void> {
  const avatars = client.storage.from('avatars');
  await unwrap(avatars.upload(path, file, { contentType: file.type }));
  try {
    await unwrap(client.from('profiles').update({ avatar_path: path }).eq('id', userId));
  } catch (error) {
    void avatars.remove([path]).then(
      () => {},
      () => {},
    );
    throw error;
  }
  if (earlier)
    void avatars.remove([earlier]).then(
      () => {},
      () => {},
    );
}

export async function changePassword(client: Backend, password: string): Promise<void> {
  await unwrap(client.auth.updateUser({ password }));
}

export async function listOwnSessions(client: Backend): Promise<OwnSession[]> {
  return ((await unwrap(client.rpc('my_sessions'))) ?? []) as OwnSession[];
}

// Ends every login session of the user but this one.
export async function signOutOthers(client: Backend): Promise<void> {
  await unwrap(client.auth.signOut({ scope: 'others' }));
}
