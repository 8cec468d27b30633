// Sharing a file with people of the company: the current shares, each removable, and a choice of
// others to add.
import { useCallback, useEffect, useMemo, useState } from 'react';
import type { Backend } from '@ui/foundation/src/backend/service';
import { Avatar, Button, Input, Modal } from '@ui/foundation/src/kit';
import { friendlyError } from '@ui/foundation/src/backend/errors';
import { loadShares, shareFile, unshareFile, type Member } from '../services/files';
import type { StoredFile } from '../types';

export interface ShareProps {
  client: Backend;
  file: StoredFile | null;
  onClose: () => void;
  people: Member[];
  userId: string;
  toast: (text: string, tone?: 'danger' | 'info' | 'success') => void;
}

export function ShareFileDialog({ client, file, onClose, people, userId, toast }: ShareProps) {
  const [shares, setShares] = useState<string[]>([]);
  const [chosen, setChosen] = useState<string[]>([]);
  const [query, setQuery] = useState('');
  const [busy, setBusy] = useState(false);
  const reload = useCallback(async () => { if (file) setShares(await loadShares(client, file.id)); }, [client, file]);
  useEffect(() => { setShares([]); setChosen([]); setQuery(''); void reload(); }, [reload]);

  const nameOf = (id: string) => people.find((p) => p.id === id)?.full_name ?? 'Usuario';
  const offered = useMemo(() => people.filter((p) => p.id !== userId && p.id !== file?.uploaded_by && !shares.includes(p.id)
    && p.full_name.toLowerCase().includes(query.trim().toLowerCase())), [people, userId, file, shares, query]);

  const share = async () => {
    if (!file || chosen.length === 0) return;
    setBusy(true);
    try {
      const n = await shareFile(client, file.id, chosen);
      toast(`Compartido con ${n} persona(s)`, 'success');
      setChosen([]);
      await reload();
    } catch (e) {
      toast(friendlyError(e), 'danger');
    } finally {
      setBusy(false);
    }
  };

  return (
    <Modal open={!!file} onClose={onClose} title={`Compartir «${file?.name ?? ''}»`} width={520}
      footer={<>
        <Button variant="secondary" onClick={onClose}>Cerrar</Button>
        <Button onClick={() => void share()} disabled={chosen.length === 0} loading={busy}>Compartir</Button>
      </>}>
      <p className="m-0 mb-3 text-sm text-muted">Las personas elegidas podrán ver y descargar el archivo. Recibirán un aviso.</p>
      {shares.length > 0 && (
        <ul className="m-0 mb-3 list-none p-0" aria-label="Compartido con">
          {shares.map((id) => (
            <li key={id} className="flex items-center gap-2 py-1 text-sm">
              <Avatar name={nameOf(id)} size={24} />
              <span className="flex-1">{nameOf(id)}</span>
              <Button variant="ghost" size="sm" onClick={() => void unshareFile(client, file!.id, id).then(reload)}>Quitar</Button>
            </li>
          ))}
        </ul>
      )}
      <Input placeholder="Buscar por nombre" aria-label="Buscar personas" value={query} onChange={(e) => setQuery(e.target.value)} />
      <ul className="m-0 mt-2 max-h-56 list-none overflow-auto p-0" aria-label="Personas">
        {offered.map((p) => (
          <li key={p.id}>
            <label className="flex cursor-pointer items-center gap-2 rounded px-1 py-1 text-sm hover:bg-surface-2">
              <input type="checkbox" checked={chosen.includes(p.id)}
                onChange={(e) => setChosen((c) => (e.target.checked ? [...c, p.id] : c.filter((x) => x !== p.id)))} />
              <Avatar name={p.full_name} size={24} />
              <span>{p.full_name}</span>
            </label>
          </li>
        ))}
        {offered.length === 0 && <li className="py-2 text-sm text-muted">Nadie coincide con la búsqueda.</li>}
      </ul>
      {chosen.length > 0 && <p className="m-0 mt-2 text-xs text-muted">{chosen.length} seleccionada(s)</p>}
    </Modal>
  );
}
