// The session's types: profile, company, role, membership and what the session contexts give.
import type { Session } from '@supabase/supabase-js';

export type PresenceChoice = 'available' | 'busy' | 'away' | 'dnd';
export type Appearance = 'light' | 'dark' | 'system';

export interface Profile {
  id: string;
  full_name: string | null;
  email: string | null;
  avatar_path: string | null;
  presence: PresenceChoice | null;
  status_text: string | null;
  appearance: Appearance | null;
  last_org_id: string | null;
  timezone: string | null;
  [column: string]: unknown;
}

export interface Organization {
  id: string;
  slug: string;
  trade_name: string;
  legal_name: string | null;
  tax_id: string | null;
  country: string | null;
  contact_email: string | null;
  contact_phone: string | null;
  address: string | null;
  timezone: string | null;
  logo_path: string | null;
  settings: { invite_domains?: string[]; invite_expiry_days?: number } | null;
  status: 'active' | 'suspended';
  suspended_reason: string | null;
  plan_id: string | null;
  [column: string]: unknown;
}

export interface Role {
  id: string;
  org_id: string;
  key: string | null;
  name: string;
  description: string | null;
  rank: number;
  is_system: boolean;
}

export interface Membership {
  id: string;
  user_id: string;
  org_id: string;
  role_id: string;
  job_title_id: string | null;
  primary_unit_id: string | null;
  manager_user_id: string | null;
  show_phone: boolean;
  status: 'active' | 'suspended';
  joined_at: string;
  dashboard: { widgets?: string[] } | null;
  [column: string]: unknown;
}

export interface CompanyEntry {
  org: Organization;
  role: Role;
  membership: Membership;
}

export interface SessionValue {
  loading: boolean;
  session: Session | null;
  profile: Profile | null;
  orgs: CompanyEntry[];
  current: CompanyEntry | null;
  perms: ReadonlySet<string>;
  permsReady: boolean;
  isPlatformAdmin: boolean;
  can: (key: string) => boolean;
  switchOrg: (orgId: string) => Promise<void>;
  refresh: () => Promise<void>;
  refreshProfile: () => Promise<void>;
  signOut: () => Promise<void>;
}

export interface OrgValue extends SessionValue {
  current: CompanyEntry;
  org: Organization;
  membership: Membership;
  role: Role;
}
