// Writes of the organisation structure: units, their members, their department channel, job titles.
import { unwrap, type Backend } from '@ui/foundation/src/backend/service';
import { channelName } from '../rules';
import type { OrgUnit, UnitKind } from '../types';

export interface UnitForm {
  name: string;
  kind: UnitKind;
  parent_id: string | null;
  lead_user_id: string | null;
  description: string | null;
  color: string;
  icon: string;
}

// A new unit; its responsible person becomes a member (that second write's failure is ignored).
export async function createUnit(client: Backend, orgId: string, form: UnitForm): Promise<string> {
  const row = (await unwrap(
    client
      .from('org_units')
      .insert({ ...form, org_id: orgId })
      .select('id')
      .single(),
  )) as { id: string };
  if (form.lead_user_id) {
    const { error } = await client
      .from('org_unit_members')
      .insert({ unit_id: row.id, user_id: form.lead_user_id, org_id: orgId });
    // The unit exists either way; the member can be added from its page.
    void error;
  }
  return row.id;
}

export async function updateUnit(client: Backend, unitId: string, form: UnitForm): Promise<string> {
  const row = (await unwrap(client.from('org_units').update(form).eq('id', unitId).select('id').single())) as {
    id: string;
  };
  return row.id;
}

// Sends the state the button names, so that two managers at once cannot undo each other.
export async function setUnitArchived(client: Backend, unitId: string, archived: boolean): Promise<void> {
  await unwrap(client.from('org_units').update({ is_archived: archived }).eq('id', unitId));
}

export async function addUnitMembers(client: Backend, orgId: string, unitId: string, userIds: string[]): Promise<void> {
  await unwrap(
    client.from('org_unit_members').insert(userIds.map((user_id) => ({ unit_id: unitId, user_id, org_id: orgId }))),
  );
}

export async function removeUnitMember(client: Backend, unitId: string, userId: string): Promise<void> {
  await unwrap(client.from('org_unit_members').delete().eq('unit_id', unitId).eq('user_id', userId));
}

// The unit's department conversation, joined, or made when it has none.
export async function openUnitChannel(
  client: Backend,
  orgId: string,
  unit: Pick<OrgUnit, 'id' | 'name' | 'description'>,
): Promise<string> {
  const found = await client
    .from('conversations')
    .select('id')
    .eq('org_id', orgId)
    .eq('unit_id', unit.id)
    .eq('kind', 'department')
    .eq('is_archived', false)
    .limit(1)
    .maybeSingle();
  const existing = found.error ? null : (found.data as { id: string } | null);
  if (existing) {
    await unwrap(client.rpc('join_conversation', { p_conv: existing.id }));
    return existing.id;
  }
  return (await unwrap(
    client.rpc('create_conversation', {
      p_org: orgId,
      p_kind: 'department',
      p_name: channelName(unit.name),
      p_members: [],
      p_unit: unit.id,
      p_topic: unit.description,
    }),
  )) as string;
}

export async function createJobTitle(
  client: Backend,
  orgId: string,
  name: string,
  reportsToId: string | null,
): Promise<void> {
  await unwrap(client.from('job_titles').insert({ org_id: orgId, name: name.trim(), reports_to_id: reportsToId }));
}

export async function deleteJobTitle(client: Backend, titleId: string): Promise<void> {
  await unwrap(client.from('job_titles').delete().eq('id', titleId));
}
