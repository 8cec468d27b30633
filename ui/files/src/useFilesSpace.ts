// The data of the files page: the files and folders of the space and folder on screen and the
// company's storage use, reloaded after every change the `files:` channel reports.
import { useCallback, useEffect, useRef, useState } from 'react';
import type { Backend } from '@ui/foundation/src/backend/service';
import { loadSpace, storageUsage, subscribeFiles } from './services/files';
import { spaceCode } from './spaces';
import type { FileFolder, FileSpace, StorageUsage, StoredFile } from './types';

export const FILES_DEBOUNCE_MS = 400;

export interface FilesSpace {
  // null while the space loads.
  files: StoredFile[] | null;
  folders: FileFolder[];
  usage: StorageUsage | null;
  reload: () => Promise<void>;
}

export function useFilesSpace(
  client: Backend,
  orgId: string,
  userId: string,
  space: FileSpace,
  folderId: string | null,
): FilesSpace {
  const code = spaceCode(space);
  const [files, setFiles] = useState<StoredFile[] | null>(null);
  const [folders, setFolders] = useState<FileFolder[]>([]);
  const [usage, setUsage] = useState<StorageUsage | null>(null);

  // Only the answer for the space and folder still open is shown.
  const wanted = useRef('');
  const reload = useCallback(async () => {
    const key = `${orgId} ${userId} ${code} ${folderId ?? ''}`;
    wanted.current = key;
    setFiles(null);
    void storageUsage(client, orgId).then((u) => {
      if (wanted.current === key) setUsage(u);
    });
    const got = await loadSpace(client, orgId, userId, space, folderId);
    if (wanted.current !== key) return;
    setFolders(got.folders);
    setFiles(got.files);
  }, [client, orgId, userId, code, folderId]); // eslint-disable-line react-hooks/exhaustive-deps

  useEffect(() => {
    void reload();
  }, [reload]);

  const reloadRef = useRef(reload);
  reloadRef.current = reload;
  useEffect(() => {
    if (!userId) return;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const unsubscribe = subscribeFiles(client, orgId, userId, () => {
      if (timer) clearTimeout(timer);
      timer = setTimeout(() => {
        void reloadRef.current();
      }, FILES_DEBOUNCE_MS);
    });
    return () => {
      if (timer) clearTimeout(timer);
      unsubscribe();
    };
  }, [client, orgId, userId]);

  return { files, folders, usage, reload };
}
