// The member's choice of dashboard widgets: one checkbox per widget, saved on "Guardar".
import { useEffect, useState } from 'react';
import { FormModal } from '@ui/foundation/src/kit';
import { DASHBOARD_WIDGETS, toggleWidget, type WidgetKey } from './catalogue';

export interface CustomizeHomeDialogProps {
  open: boolean;
  onClose: () => void;
  current: readonly WidgetKey[];
  // Writes the list; it throws the backend's refusal, which the dialog shows.
  onSave: (widgets: WidgetKey[]) => Promise<void>;
}

export function CustomizeHomeDialog({ open, onClose, current, onSave }: CustomizeHomeDialogProps) {
  const [working, setWorking] = useState<WidgetKey[]>([...current]);
  useEffect(() => {
    if (open) setWorking([...current]);
  }, [open, current]);
  return (
    <FormModal
      open={open}
      onClose={onClose}
      title="Personalizar Inicio"
      submitLabel="Guardar"
      onSubmit={() => onSave(working)}
      onDone={onClose}
    >
      <p className="m-0 mb-3 text-sm text-muted">Elige qué secciones ver en tu panel de esta empresa.</p>
      <div className="flex flex-col gap-2">
        {DASHBOARD_WIDGETS.map((w) => (
          <label key={w.key} className="flex items-center gap-2 text-sm text-text">
            <input
              type="checkbox"
              checked={working.includes(w.key)}
              onChange={(e) => setWorking((list) => toggleWidget(list, w.key, e.target.checked))}
            />
            {w.label}
          </label>
        ))}
      </div>
    </FormModal>
  );
}
