// The records of the platform console, as the backend answers them.

export interface UsageAlert {
  kind: string;
  threshold: number;
  month: string;
  created_at: string;
}

export interface PlatformOverview {
  orgs_active: number;
  orgs_suspended: number;
  users: number;
  users_30d: number;
  members_active: number;
  tickets_open: number;
  requests_new: number;
  video?: {
    provider: string;
    minutes: number | string;
    minutes_budget: number | string;
    est_gb: number | string;
    gb_budget: number | string;
  } | null;
  storage: {
    used: number | string;
    budget: number | string;
    egress_month: number | string;
    egress_budget: number | string;
  };
  alerts: UsageAlert[];
}

export interface Plan {
  id: string;
  name: string;
  max_members: number | null;
  is_active: boolean;
}

export interface PlatformCompany {
  id: string;
  trade_name: string;
  created_at: string;
  owner_email: string | null;
  members: number;
  max_members: number | null;
  storage_bytes: number | string;
  last_activity: string | null;
  plan_id: string;
  status: 'active' | 'suspended';
  suspended_reason: string | null;
}

export interface CompanyRole {
  id: string;
  key: string | null;
  name: string;
}

export interface CreatedAccount {
  email: string;
  temp_password: string;
  member_error: string | null;
}

export interface PlatformUserOrg {
  org: string;
  role: string;
  status: string;
}

export interface PlatformUser {
  id: string;
  full_name: string | null;
  email: string;
  email_confirmed: boolean;
  created_at: string;
  last_sign_in_at: string | null;
  orgs: PlatformUserOrg[];
  sessions: number;
}

export interface PlatformAdmin {
  user_id: string;
  full_name: string;
  email: string;
  created_at: string;
}

export interface VideoSettings {
  provider: 'livekit_cloud' | 'livekit_selfhosted';
  monthly_minutes_budget: number;
  monthly_gb_budget: number;
  max_participants: number;
  max_token_minutes: number;
}

export interface StorageSettings {
  total_budget_bytes: number;
  org_quota_bytes: number;
  max_file_bytes: number;
  monthly_egress_budget_bytes: number;
}

export type AccessRequestStatus = 'new' | 'contacted' | 'converted' | 'discarded';

export interface AccessRequest {
  id: string;
  created_at: string;
  full_name: string;
  email: string;
  phone: string | null;
  kind: string;
  company: string | null;
  company_size: string | null;
  message: string | null;
  status: AccessRequestStatus;
}

export interface PlatformAuditEntry {
  id: number;
  actor_id: string | null;
  action: string;
  target_type: string | null;
  metadata: Record<string, unknown> | null;
  created_at: string;
  actor: { full_name: string } | null;
  org: { trade_name: string } | null;
}
