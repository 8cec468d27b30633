// Backend calls of the organisation structure. Each takes the client first, so tests hand in a
// small fake.
import type { Backend } from '@ui/foundation/src/backend/service';
import type { JobTitle, OrgUnit, Role, Structure, UnitMember } from '../types';

type Rows<T> = { data: T[] | null; error: unknown };

// A failed part is null, so that the caller can keep what it had for that part.
export interface StructureLoad {
  units: OrgUnit[] | null;
  members: UnitMember[] | null;
  titles: JobTitle[] | null;
}

async function rows<T>(query: PromiseLike<Rows<T>>): Promise<T[] | null> {
  try {
    const { data, error } = await query;
    return error ? null : (data ?? []);
  } catch {
    return null;
  }
}

// The three queries at once.
export async function loadStructure(client: Backend, orgId: string): Promise<StructureLoad> {
  const [units, members, titles] = await Promise.all([
    rows<OrgUnit>(client.from('org_units').select('*').eq('org_id', orgId).order('name')),
    rows<UnitMember>(client.from('org_unit_members').select('unit_id,user_id,added_at').eq('org_id', orgId)),
    rows<JobTitle>(client.from('job_titles').select('id,name,reports_to_id').eq('org_id', orgId).order('name')),
  ]);
  return { units, members, titles };
}

export const EMPTY_STRUCTURE: Structure = { units: [], members: [], titles: [] };

// Changes of units (any) and new unit members of the company; answers the unsubscribe.
export function subscribeStructure(client: Backend, orgId: string, onChange: () => void): () => void {
  const channel = client
    .channel(`structure:${orgId}`)
    .on(
      'postgres_changes',
      { event: '*', schema: 'public', table: 'org_units', filter: `org_id=eq.${orgId}` },
      onChange,
    )
    .on(
      'postgres_changes',
      { event: 'INSERT', schema: 'public', table: 'org_unit_members', filter: `org_id=eq.${orgId}` },
      onChange,
    )
    .subscribe();
  return () => {
    void client.removeChannel(channel);
  };
}

// The company's roles, highest rank first; a failed load gives none.
export async function loadRoles(client: Backend, orgId: string): Promise<Role[]> {
  return (
    (await rows<Role>(client.from('roles').select('*').eq('org_id', orgId).order('rank', { ascending: false }))) ?? []
  );
}
