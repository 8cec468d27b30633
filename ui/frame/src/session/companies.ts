// The user's companies from their memberships, and the one that becomes current.
import type { CompanyEntry, Membership, Organization, Role } from './types';

type MembershipRow = Membership & { org?: Organization | null; role?: Role | null };

// Memberships as read with their company and role embedded; rows missing either are left out.
export function toCompanyEntries(rows: readonly MembershipRow[] | null | undefined): CompanyEntry[] {
  const entries: CompanyEntry[] = [];
  for (const row of rows ?? []) {
    const { org, role, ...membership } = row;
    if (!org || !role) continue;
    entries.push({ org, role, membership: membership as Membership });
  }
  return entries.sort((a, b) => (a.org.trade_name ?? '').localeCompare(b.org.trade_name ?? ''));
}

// The company that becomes current after a load.
export function chooseCurrent(
  entries: readonly CompanyEntry[],
  previousId: string | null,
  lastOrgId: string | null | undefined,
): string | null {
  const has = (id: string | null | undefined) => !!id && entries.some((e) => e.org.id === id);
  if (has(previousId)) return previousId;
  if (has(lastOrgId)) return lastOrgId!;
  return entries[0]?.org.id ?? null;
}
