// Backend calls of the files page and the file actions. Each takes the client first.
import { unwrap, type Backend } from '@ui/foundation/src/backend/service';
import type { FileFolder, FileSpace, StorageUsage, StoredFile } from '../types';
import { BUCKET } from './upload';
import { openChannel } from '@ui/foundation/src/backend/services/realtime';

export const LINK_SECONDS = 300;
export const FILE_LIST_LIMIT = 500;

type Result<T> = { data: T | null; error: { message: string } | null };

export async function storageUsage(client: Backend, orgId: string): Promise<StorageUsage | null> {
  try {
    const { data, error } = await client.rpc('storage_usage', { p_org: orgId });
    if (error || !data) return null;
    return data as StorageUsage;
  } catch {
    return null;
  }
}

export interface SpaceContent {
  files: StoredFile[];
  folders: FileFolder[];
}

// The rows of a space (one level of files; every live folder of the space, for the breadcrumb).
// A failed query gives no rows.
export async function loadSpace(
  client: Backend,
  orgId: string,
  userId: string,
  space: FileSpace,
  folderId: string | null,
): Promise<SpaceContent> {
  const safe = async <T>(q: PromiseLike<Result<T[]>>): Promise<T[]> => {
    try {
      const r = await q;
      return r.error ? [] : (r.data ?? []);
    } catch {
      return [];
    }
  };
  if (space.kind === 'trash') {
    return { files: await safe<StoredFile>(client.rpc('my_trash', { p_org: orgId }) as never), folders: [] };
  }
  let files = client.from('files').select('*').eq('org_id', orgId).eq('status', 'ready').is('deleted_at', null);
  if (space.kind === 'shared') {
    const shared = await safe<{ file_id: string }>(
      client.from('file_shares').select('file_id').eq('user_id', userId).eq('org_id', orgId),
    );
    files = files.in(
      'id',
      shared.map((s) => s.file_id),
    );
  } else if (space.kind === 'conversations') {
    files = files.eq('visibility', 'conversation');
  } else {
    files = files.eq('visibility', space.kind);
    if (space.kind === 'private') files = files.eq('uploaded_by', userId);
    if (space.kind === 'unit') files = files.eq('unit_id', space.unitId ?? '');
    files = folderId ? files.eq('folder_id', folderId) : files.is('folder_id', null);
  }
  const fileQuery = safe<StoredFile>(files.order('created_at', { ascending: false }).limit(FILE_LIST_LIMIT));
  if (space.kind === 'shared' || space.kind === 'conversations') return { files: await fileQuery, folders: [] };
  let folders = client
    .from('file_folders')
    .select('*')
    .eq('org_id', orgId)
    .is('deleted_at', null)
    .eq('visibility', space.kind);
  if (space.kind === 'private') folders = folders.eq('owner_id', userId);
  if (space.kind === 'unit') folders = folders.eq('unit_id', space.unitId ?? '');
  const [f, d] = await Promise.all([fileQuery, safe<FileFolder>(folders.order('name'))]);
  return { files: f, folders: d };
}

export async function createFolder(
  client: Backend,
  orgId: string,
  name: string,
  visibility: 'private' | 'org' | 'unit',
  parent: string | null,
  unit: string | null,
): Promise<void> {
  await unwrap(
    client.rpc('create_folder', {
      p_org: orgId,
      p_name: name.trim(),
      p_visibility: visibility,
      p_parent: parent,
      p_unit: unit,
    }),
  );
}

// Changes of files, folders and the user's shares; answers the unsubscribe.
export function subscribeFiles(client: Backend, orgId: string, userId: string, onChange: () => void): () => void {
  const open = openChannel(client, `files:${orgId}:${userId}`, undefined, (ch) =>
    ch
      .on('postgres_changes', { event: '*', schema: 'public', table: 'files', filter: `org_id=eq.${orgId}` }, onChange)
      .on(
        'postgres_changes',
        { event: '*', schema: 'public', table: 'file_folders', filter: `org_id=eq.${orgId}` },
        onChange,
      )
      .on(
        'postgres_changes',
        { event: '*', schema: 'public', table: 'file_shares', filter: `user_id=eq.${userId}` },
        onChange,
      )
      // Every (re)join counts as a change: what happened while the feed was away was never delivered.
      .subscribe((status: string) => {
        if (status === 'SUBSCRIBED') onChange();
      }),
  );
  return open.close;
}

// --- actions on one file or folder -------------------------------------------------------------

export class NoAccessError extends Error {
  constructor() {
    super('No tienes acceso a este archivo.');
  }
}

// A short-lived link to the file (a download link when `download`); the download record goes out
// without being waited for.
export async function fileLink(
  client: Backend,
  file: Pick<StoredFile, 'id' | 'name' | 'storage_path'>,
  download: boolean,
  sign: (path: string, seconds: number) => Promise<string | null>,
): Promise<string> {
  const url = await sign(file.storage_path, LINK_SECONDS);
  if (!url) throw new NoAccessError();
  // The download's record in the activity log is not the user's concern: a failure there keeps the download.
  void Promise.resolve(client.rpc('log_file_download', { p_file: file.id })).catch(() => {});
  return download ? `${url}&download=${encodeURIComponent(file.name)}` : url;
}

export async function renameFile(client: Backend, id: string, name: string) {
  await unwrap(client.rpc('rename_file', { p_file: id, p_name: name.trim() }));
}
export async function renameFolder(client: Backend, id: string, name: string) {
  await unwrap(client.rpc('rename_folder', { p_folder: id, p_name: name.trim() }));
}
export async function trashFile(client: Backend, id: string) {
  await unwrap(client.rpc('trash_file', { p_file: id }));
}
export async function trashFolder(client: Backend, id: string) {
  await unwrap(client.rpc('trash_folder', { p_folder: id }));
}
export async function restoreFile(client: Backend, id: string) {
  await unwrap(client.rpc('restore_file', { p_file: id }));
}

// Removes a file's record for good (its stored object is the caller's to remove first).
export async function purgeFile(client: Backend, fileId: string): Promise<void> {
  await unwrap(client.rpc('purge_file', { p_file: fileId }));
}

// Removes the stored object, then the record; a failed removal stops before the record goes.
export async function deleteForGood(client: Backend, file: Pick<StoredFile, 'id' | 'storage_path'>) {
  const removed = await client.storage.from(BUCKET).remove([file.storage_path]);
  if (removed.error) throw removed.error;
  await purgeFile(client, file.id);
}

export async function loadShares(client: Backend, fileId: string): Promise<string[]> {
  try {
    const { data, error } = await client.from('file_shares').select('user_id').eq('file_id', fileId);
    return error ? [] : ((data ?? []) as { user_id: string }[]).map((r) => r.user_id);
  } catch {
    return [];
  }
}

export async function shareFile(client: Backend, fileId: string, users: string[]): Promise<number> {
  return Number((await unwrap(client.rpc('share_file', { p_file: fileId, p_users: users }))) ?? 0);
}

export async function unshareFile(client: Backend, fileId: string, userId: string) {
  try {
    await client.rpc('unshare_file', { p_file: fileId, p_user: userId });
  } catch {
    /* the list is reloaded */
  }
}

export async function loadMoveTargets(client: Backend, orgId: string): Promise<FileFolder[]> {
  try {
    const { data, error } = await client.from('file_folders').select('*').eq('org_id', orgId).is('deleted_at', null);
    return error ? [] : ((data ?? []) as FileFolder[]);
  } catch {
    return [];
  }
}

// `value` is a destination of the move dialog: "private:", "org:", "unit:<id>" or "folder:<id>".
export async function moveFile(client: Backend, fileId: string, value: string) {
  const at = value.indexOf(':');
  const kind = value.slice(0, at);
  const id = value.slice(at + 1) || null;
  const args =
    kind === 'folder'
      ? { p_file: fileId, p_folder: id }
      : { p_file: fileId, p_folder: null, p_visibility: kind, p_unit: kind === 'unit' ? id : null };
  await unwrap(client.rpc('move_file', args));
}
