// Companies and plans of the platform.
import { unwrap, type Backend } from '@ui/foundation/src/backend/service';
import type { CompanyRole, Plan, PlatformCompany } from '../types';

export async function listCompanies(client: Backend, search: string): Promise<PlatformCompany[]> {
  return ((await unwrap(client.rpc('platform_orgs', { p_search: search }))) as PlatformCompany[] | null) ?? [];
}

export async function setCompanyStatus(
  client: Backend,
  org: string,
  status: 'active' | 'suspended',
  reason: string | null,
): Promise<void> {
  await unwrap(client.rpc('platform_set_org_status', { p_org: org, p_status: status, p_reason: reason }));
}

export async function setCompanyPlan(client: Backend, org: string, plan: string): Promise<void> {
  await unwrap(client.rpc('platform_set_org_plan', { p_org: org, p_plan: plan }));
}

export async function listPlans(client: Backend): Promise<Plan[]> {
  return ((await unwrap(
    client
      .from('plans')
      .select('id,name,max_members,is_active')
      .order('max_members', { ascending: true, nullsFirst: false }),
  )) ?? []) as Plan[];
}

export async function updatePlan(
  client: Backend,
  plan: string,
  name: string,
  maxMembers: number | null,
): Promise<void> {
  await unwrap(client.rpc('platform_update_plan', { p_plan: plan, p_name: name, p_max_members: maxMembers }));
}

export async function listCompanyRoles(client: Backend, org: string): Promise<CompanyRole[]> {
  return ((await unwrap(client.rpc('platform_org_roles', { p_org: org }))) as CompanyRole[] | null) ?? [];
}
