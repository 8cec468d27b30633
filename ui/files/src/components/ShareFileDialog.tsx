// Sharing a file with people of the company: the current shares, each removable, and a choice of
// others to add.
import { useCallback, useEffect, useMemo, useState } from 'react';
import type { Backend } from '@ui/foundation/src/backend/service';
import { Button, FormModal } from '@ui/foundation/src/kit';
import { PeoplePicker, UserAvatar, usePeople } from '@ui/people/src';
import { loadShares, shareFile, unshareFile } from '../services/files';
import type { StoredFile } from '../types';

export interface ShareProps {
  client: Backend;
  file: StoredFile | null;
  onClose: () => void;
  toast: (text: string, tone?: 'danger' | 'info' | 'success') => void;
}

export function ShareFileDialog({ client, file, onClose, toast }: ShareProps) {
  const { byId } = usePeople();
  const [shares, setShares] = useState<string[]>([]);
  const [chosen, setChosen] = useState<string[]>([]);
  const reload = useCallback(async () => {
    if (file) setShares(await loadShares(client, file.id));
  }, [client, file]);
  useEffect(() => {
    setShares([]);
    setChosen([]);
    void reload();
  }, [reload]);
  // The picker leaves out the current user, the uploader and those it is already shared with.
  const exclude = useMemo(() => (file?.uploaded_by ? [...shares, file.uploaded_by] : shares), [shares, file]);

  return (
    <FormModal
      open={!!file}
      onClose={onClose}
      title={`Compartir «${file?.name ?? ''}»`}
      width={520}
      cancelLabel="Cerrar"
      submitLabel="Compartir"
      canSubmit={chosen.length > 0}
      onSubmit={() => shareFile(client, file?.id ?? '', chosen)}
      onDone={async (n) => {
        toast(`Compartido con ${n} persona(s)`, 'success');
        setChosen([]);
        await reload();
      }}
    >
      <p className="m-0 text-sm text-muted">
        Las personas elegidas podrán ver y descargar el archivo. Recibirán un aviso.
      </p>
      {shares.length > 0 && (
        <ul className="m-0 list-none p-0" aria-label="Compartido con">
          {shares.map((id) => (
            <li key={id} className="flex items-center gap-2 py-1 text-sm">
              <UserAvatar id={id} size={24} />
              <span className="flex-1">{byId.get(id)?.full_name || 'Usuario'}</span>
              <Button
                variant="ghost"
                size="sm"
                onClick={() => {
                  if (file) void unshareFile(client, file.id, id).then(reload);
                }}
              >
                Quitar
              </Button>
            </li>
          ))}
        </ul>
      )}
      <PeoplePicker value={chosen} onChange={setChosen} multiple exclude={exclude} />
    </FormModal>
  );
}
