// The records of a company's organisation: units in a tree, their members, and job titles.
export type UnitKind = 'department' | 'area' | 'team';

export interface OrgUnit {
  id: string;
  org_id: string;
  name: string;
  kind: UnitKind;
  parent_id: string | null;
  lead_user_id: string | null;
  description: string | null;
  color: string;
  icon: string;
  is_archived: boolean;
}

export interface UnitMember {
  unit_id: string;
  user_id: string;
  added_at: string;
}

export interface JobTitle {
  id: string;
  name: string;
  reports_to_id: string | null;
}

// A company role as the person dialog, the invitation dialog and the directory use it: the
// session's own type.
export type { Role } from '@ui/frame/src/session/types';

export interface Structure {
  units: OrgUnit[];
  members: UnitMember[];
  titles: JobTitle[];
}
