// The one name dialog: a new folder, or renaming a folder or a file.
import { useEffect, useState } from 'react';
import { Button, Field, Input, Modal } from '@ui/foundation/src/kit';

export interface NameDialogState {
  title: 'Nueva carpeta' | 'Renombrar';
  initial: string;
  maxLength: number;
  submitLabel: 'Crear' | 'Guardar';
  // Resolves when done (the dialog closes); throws to keep it open.
  submit: (name: string) => Promise<void>;
}

export function NameDialog({ state, onClose }: { state: NameDialogState | null; onClose: () => void }) {
  const [name, setName] = useState('');
  const [busy, setBusy] = useState(false);
  useEffect(() => {
    setName(state?.initial ?? '');
    setBusy(false);
  }, [state]);
  const save = async () => {
    if (!state || !name.trim() || busy) return;
    setBusy(true);
    try {
      await state.submit(name.trim());
      onClose();
    } catch {
      setBusy(false);
    }
  };
  return (
    <Modal
      open={!!state}
      onClose={onClose}
      title={state?.title ?? ''}
      width={420}
      footer={
        <>
          <Button variant="secondary" onClick={onClose}>
            Cancelar
          </Button>
          <Button onClick={() => void save()} disabled={!name.trim()} loading={busy}>
            {state?.submitLabel}
          </Button>
        </>
      }
    >
      <Field label="Nombre" htmlFor="file-name-field">
        <Input
          id="file-name-field"
          autoFocus
          value={name}
          maxLength={state?.maxLength}
          onChange={(e) => setName(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter') {
              e.preventDefault();
              void save();
            }
          }}
        />
      </Field>
    </Modal>
  );
}
