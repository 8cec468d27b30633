// Registering a company.
import { unwrap, type Backend } from '@ui/foundation/src/backend/service';

export interface NewCompany {
  legalName: string;
  tradeName: string;
  slug: string;
  taxId: string | null;
  timezone: string;
  contactEmail: string | null;
  contactPhone: string | null;
  country: string | null;
}

// Creates the company with the user as its owner; gives the new company's id.
export async function createCompany(client: Backend, company: NewCompany): Promise<string> {
  return unwrap(
    client.rpc('create_organization', {
      p_legal_name: company.legalName,
      p_trade_name: company.tradeName,
      p_slug: company.slug,
      p_tax_id: company.taxId,
      p_timezone: company.timezone,
      p_contact_email: company.contactEmail,
      p_contact_phone: company.contactPhone,
      p_country: company.country,
    }),
  ) as Promise<string>;
}
