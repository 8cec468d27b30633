// What the rows of the files page do: open, preview, download, share, move, rename, trash, restore
// and delete for good, each write followed by a reload of the space, and the name dialog's state.
import { useCallback, useState } from 'react';
import { useBackend } from '@ui/foundation/src/backend/BackendProvider';
import { friendlyError } from '@ui/foundation/src/backend/errors';
import { getSignedUrl } from '@ui/foundation/src/backend/signedUrl';
import { useFeedback } from '@ui/foundation/src/feedback';
import { openExternalUrl } from '@ui/foundation/src/platform';
import type { RowActions } from './components/FileTable';
import type { NameDialogState } from './components/NameDialog';
import {
  deleteForGood,
  fileLink,
  renameFile,
  renameFolder,
  restoreFile,
  trashFile,
  trashFolder,
} from './services/files';
import type { FileFolder, StoredFile } from './types';

export interface FileActionsArgs {
  reload: () => Promise<void>;
  openFolder: (f: FileFolder) => void;
  setPreview: (f: StoredFile | null) => void;
  setSharing: (f: StoredFile | null) => void;
  setMoving: (f: StoredFile | null) => void;
}

export function useFileActions({ reload, openFolder, setPreview, setSharing, setMoving }: FileActionsArgs) {
  const client = useBackend();
  const { toast, confirm } = useFeedback();
  const [naming, setNaming] = useState<NameDialogState | null>(null);
  const sign = useCallback(
    (path: string, seconds: number) => getSignedUrl(client, 'org-files', path, seconds),
    [client],
  );

  const makeLink = useCallback((f: StoredFile) => fileLink(client, f, false, sign), [client, sign]);
  const download = async (f: StoredFile) => {
    try {
      await openExternalUrl(await fileLink(client, f, true, sign));
    } catch (e) {
      toast(
        e instanceof Error && e.message === 'No tienes acceso a este archivo.' ? e.message : friendlyError(e),
        'danger',
      );
    }
  };
  const act = async (run: () => Promise<void>, done?: string) => {
    try {
      await run();
      if (done) toast(done, 'success');
      void reload();
    } catch (e) {
      toast(friendlyError(e), 'danger');
    }
  };
  const named = (
    title: NameDialogState['title'],
    initial: string,
    maxLength: number,
    save: (n: string) => Promise<void>,
  ) =>
    setNaming({
      title,
      initial,
      maxLength,
      submitLabel: title === 'Renombrar' ? 'Guardar' : 'Crear',
      submit: async (n) => {
        try {
          await save(n);
          void reload();
        } catch (e) {
          toast(friendlyError(e), 'danger');
          throw e;
        }
      },
    });

  const actions: RowActions = {
    openFolder,
    preview: setPreview,
    download: (f) => void download(f),
    share: setSharing,
    move: setMoving,
    renameFile: (f) => named('Renombrar', f.name, 200, (n) => renameFile(client, f.id, n)),
    renameFolder: (f) => named('Renombrar', f.name, 120, (n) => renameFolder(client, f.id, n)),
    trashFile: (f) => void act(() => trashFile(client, f.id), 'Enviado a la papelera'),
    trashFolder: (f) =>
      void confirm({
        title: 'Enviar carpeta a la papelera',
        text: `«${f.name}» y todo su contenido irán a la papelera. Podrás restaurar los archivos.`,
        confirmLabel: 'Enviar a la papelera',
        danger: true,
      }).then((yes) => {
        if (yes) void act(() => trashFolder(client, f.id));
      }),
    restore: (f) => void act(() => restoreFile(client, f.id), 'Archivo restaurado'),
    deleteForGood: (f) =>
      void confirm({
        title: 'Eliminar definitivamente',
        text: `«${f.name}» se eliminará para siempre. Esta acción no se puede deshacer.`,
        confirmLabel: 'Eliminar',
        danger: true,
      }).then((yes) => {
        if (yes) void act(() => deleteForGood(client, f), 'Archivo eliminado definitivamente');
      }),
  };

  return { actions, download, makeLink, named, naming, setNaming };
}
