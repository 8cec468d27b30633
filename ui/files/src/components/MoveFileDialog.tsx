// Moving a file to another space or folder.
import { useEffect, useState } from 'react';
import type { Backend } from '@ui/foundation/src/backend/service';
import type { OrgUnit } from '@ui/organization/src';
import { Field, FormModal, Select } from '@ui/foundation/src/kit';
import { loadMoveTargets, moveFile } from '../services/files';
import type { FileFolder, StoredFile } from '../types';

export interface MoveProps {
  client: Backend;
  orgId: string;
  tradeName: string;
  file: StoredFile | null;
  teams: OrgUnit[];
  onClose: () => void;
  onDone: () => void;
  toast: (text: string, tone?: 'danger' | 'info' | 'success') => void;
}

// The choice is kept from one opening to the next.
let lastChoice = 'private:';

export function MoveFileDialog({ client, orgId, tradeName, file, teams, onClose, onDone, toast }: MoveProps) {
  const [folders, setFolders] = useState<FileFolder[]>([]);
  const [choice, setChoice] = useState(lastChoice);
  useEffect(() => {
    if (!file) return;
    setChoice(lastChoice);
    let live = true;
    void loadMoveTargets(client, orgId).then((f) => {
      if (live) setFolders(f);
    });
    return () => {
      live = false;
    };
  }, [client, orgId, file]);

  const where = (f: FileFolder) =>
    f.visibility === 'private'
      ? 'Mis archivos'
      : f.visibility === 'org'
        ? 'Empresa'
        : (teams.find((t) => t.id === f.unit_id)?.name ?? 'Equipo');
  return (
    <FormModal
      open={!!file}
      onClose={onClose}
      title={`Mover «${file?.name ?? ''}»`}
      width={460}
      submitLabel="Mover"
      onSubmit={() => moveFile(client, file?.id ?? '', choice)}
      onDone={() => {
        toast('Archivo movido', 'success');
        onDone();
        onClose();
      }}
    >
      <Field label="Destino" htmlFor="move-target">
        <Select
          id="move-target"
          value={choice}
          onChange={(e) => {
            lastChoice = e.target.value;
            setChoice(e.target.value);
          }}
        >
          <option value="private:">Mis archivos</option>
          <option value="org:">Empresa ({tradeName})</option>
          {teams.map((t) => (
            <option key={t.id} value={`unit:${t.id}`}>
              Equipo · {t.name}
            </option>
          ))}
          {folders.map((f) => (
            <option key={f.id} value={`folder:${f.id}`}>{`   📁 ${f.name} (${where(f)})`}</option>
          ))}
        </Select>
      </Field>
      <p className="m-0 text-xs text-muted">
        Quién puede verlo cambia según el destino: personal (sólo tú y quienes compartas), empresa (todos los miembros)
        o equipo (sus integrantes).
      </p>
    </FormModal>
  );
}
