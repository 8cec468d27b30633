// The directory of a company: its memberships with profile, role and job title, then the work
// phones; and the change feeds that keep it current.
import type { RealtimeChannel } from '@supabase/supabase-js';
import type { DirectoryPerson } from '../types';
import type { Backend } from '@ui/foundation/src/backend/service';
import { authorizeRealtime } from './realtime';

const MEMBER_COLUMNS =
  'id,user_id,role_id,job_title_id,primary_unit_id,manager_user_id,show_phone,status,joined_at,' +
  'profile:profiles(full_name,email,avatar_path,presence,status_text),role:roles(name,key,rank),job:job_titles(name)';

interface MemberRow {
  id: string;
  user_id: string;
  role_id: string;
  job_title_id: string | null;
  primary_unit_id: string | null;
  manager_user_id: string | null;
  show_phone: boolean | null;
  status: 'active' | 'suspended';
  joined_at: string;
  profile: {
    full_name: string | null;
    email: string | null;
    avatar_path: string | null;
    presence: string | null;
    status_text: string | null;
  } | null;
  role: { name: string | null; key: string | null; rank: number | null } | null;
  job: { name: string | null } | null;
}

// A person as loaded, before live presence is applied (shown as offline until then).
export function toPerson(row: MemberRow, phones: ReadonlyMap<string, string | null>): DirectoryPerson | null {
  const p = row.profile;
  if (!p) return null;
  return {
    id: row.user_id,
    full_name: p.full_name ?? '',
    email: p.email ?? '',
    avatar_path: p.avatar_path ?? null,
    presence: 'offline',
    manual_presence: p.presence ?? null,
    status_text: p.status_text ?? null,
    membership_id: row.id,
    role_id: row.role_id,
    role_name: row.role?.name ?? '',
    role_key: row.role?.key ?? '',
    role_rank: row.role?.rank ?? 0,
    job_title: row.job?.name ?? null,
    job_title_id: row.job_title_id ?? null,
    unit_id: row.primary_unit_id ?? null,
    manager_user_id: row.manager_user_id ?? null,
    work_phone: phones.get(row.id) ?? null,
    show_phone: row.show_phone === true,
    status: row.status,
    joined_at: row.joined_at,
  };
}

const collator = new Intl.Collator('es');
export const byName = (a: { full_name: string }, b: { full_name: string }) =>
  collator.compare(a.full_name, b.full_name);

// Every member of the company with a readable profile, by name; null when the members could not be
// read (the caller keeps what it shows). Work phones that cannot be read are simply missing.
export async function loadDirectory(client: Backend, orgId: string): Promise<DirectoryPerson[] | null> {
  let rows: MemberRow[];
  try {
    const members = await client.from('memberships').select(MEMBER_COLUMNS).eq('org_id', orgId);
    if (members.error || !Array.isArray(members.data)) return null;
    rows = members.data as unknown as MemberRow[];
  } catch {
    return null;
  }
  const phones = new Map<string, string | null>();
  try {
    const contacts = await client.from('member_contacts').select('membership_id,work_phone').eq('org_id', orgId);
    if (!contacts.error && Array.isArray(contacts.data)) {
      for (const c of contacts.data as { membership_id: string; work_phone: string | null }[])
        phones.set(c.membership_id, c.work_phone);
    }
  } catch {
    // Missing work phones only.
  }
  const people: DirectoryPerson[] = [];
  for (const row of rows) {
    const person = toPerson(row, phones);
    if (person) people.push(person);
  }
  return people.sort(byName);
}

export interface ProfilePatch {
  id: string;
  full_name?: string | null;
  avatar_path?: string | null;
  presence?: string | null;
  status_text?: string | null;
}

export interface DirectoryWatch {
  onProfile: (row: ProfilePatch) => void;
  onMembershipChange: () => void;
}

// The channel `people:<company id>`: profile updates (patched in place) and any membership change of
// the company (a full reload). Returns the function that closes it.
export function watchDirectory(client: Backend, orgId: string, on: DirectoryWatch): () => void {
  let channel: RealtimeChannel | null = null;
  let closed = false;
  void authorizeRealtime(client).then(() => {
    if (closed) return;
    channel = client
      .channel(`people:${orgId}`, { config: { private: true } })
      .on<ProfilePatch>('postgres_changes', { event: 'UPDATE', schema: 'public', table: 'profiles' }, (payload) => {
        if (payload.new?.id) on.onProfile(payload.new);
      })
      .on(
        'postgres_changes',
        { event: '*', schema: 'public', table: 'memberships', filter: `org_id=eq.${orgId}` },
        () => on.onMembershipChange(),
      )
      .subscribe();
  });
  return () => {
    closed = true;
    if (channel) void client.removeChannel(channel);
  };
}
