// The records of the files area.
export type Visibility = 'private' | 'org' | 'unit' | 'conversation';

export interface StoredFile {
  id: string;
  org_id: string;
  name: string;
  storage_path: string;
  mime_type: string | null;
  size_bytes: number;
  status: string;
  visibility: Visibility;
  uploaded_by: string | null;
  unit_id: string | null;
  folder_id: string | null;
  deleted_at: string | null;
  created_at: string;
}

export interface FileFolder {
  id: string;
  org_id: string;
  name: string;
  visibility: 'private' | 'org' | 'unit';
  owner_id: string;
  unit_id: string | null;
  parent_id: string | null;
  deleted_at: string | null;
  created_at: string;
}

export interface FileShare {
  file_id: string;
  user_id: string;
  org_id: string;
}

export interface StorageUsage {
  used: number;
  quota: number;
}

export type SpaceKind = 'private' | 'org' | 'shared' | 'conversations' | 'trash' | 'unit';

export interface FileSpace {
  kind: SpaceKind;
  unitId: string | null;
}
