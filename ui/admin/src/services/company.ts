// The company's data, logo and invitation settings.
import { unwrap, type Backend } from '@ui/foundation/src/backend/service';
import type { CompanyData, OrgSettings } from '../company/company';

export async function updateCompanyData(client: Backend, orgId: string, data: CompanyData): Promise<void> {
  await unwrap(client.from('organizations').update(data).eq('id', orgId));
}

export async function uploadLogo(client: Backend, name: string, file: File): Promise<void> {
  await unwrap(client.storage.from('org-logos').upload(name, file, { contentType: file.type }));
}

export async function setLogoPath(client: Backend, orgId: string, name: string): Promise<void> {
  await unwrap(client.from('organizations').update({ logo_path: name }).eq('id', orgId));
}

export async function removeLogo(client: Backend, name: string): Promise<void> {
  await unwrap(client.storage.from('org-logos').remove([name]));
}

export async function updateOrgSettings(client: Backend, orgId: string, settings: OrgSettings): Promise<void> {
  await unwrap(client.rpc('update_org_settings', { p_org: orgId, p_settings: settings }));
}
