// The editor of one role: name, rank within the member's bounds, description and the keys, each
// of which only a member who holds it may tick or untick.
import { Field, FormModal, Input, cx } from '@ui/foundation/src/kit';
import type { Permission } from '../services/roles';
import { categoryLabel, groupByCategory } from './rules';

export interface Draft {
  id: string | null;
  name: string;
  description: string;
  rank: number;
  keys: ReadonlySet<string>;
  isSystem: boolean;
}

export interface RoleEditorProps {
  draft: Draft;
  onChange: (draft: Draft) => void;
  bounds: { min: number; max: number };
  catalogue: Permission[];
  can: (key: string) => boolean;
  // The call that saves the draft; it throws the backend's refusal.
  onSave: () => Promise<unknown>;
  onSaved: () => void;
  onClose: () => void;
}

export function RoleEditor({ draft, onChange, bounds, catalogue, can, onSave, onSaved, onClose }: RoleEditorProps) {
  const toggle = (key: string, on: boolean) => {
    const keys = new Set(draft.keys);
    if (on) keys.add(key);
    else keys.delete(key);
    onChange({ ...draft, keys });
  };
  return (
    <FormModal
      open
      width={640}
      title={draft.id ? `Editar rol «${draft.name}»` : 'Nuevo rol'}
      submitLabel="Guardar"
      validate={() => (draft.name.trim().length < 2 ? 'El nombre debe tener al menos 2 caracteres.' : null)}
      onSubmit={onSave}
      onDone={onSaved}
      onClose={onClose}
    >
      <div className="flex flex-col gap-4">
        <div className="flex gap-3">
          <Field label="Nombre" className="flex-1">
            <Input maxLength={60} value={draft.name} onChange={(e) => onChange({ ...draft, name: e.target.value })} />
          </Field>
          <Field label="Rango" className="w-28" hint={draft.isSystem ? 'Fijo en roles de sistema' : `1–${bounds.max}`}>
            <Input
              type="number"
              min={bounds.min}
              max={bounds.max}
              disabled={draft.isSystem}
              value={draft.rank}
              onChange={(e) => onChange({ ...draft, rank: Number(e.target.value) })}
            />
          </Field>
        </div>
        <Field label="Descripción">
          <Input
            maxLength={200}
            value={draft.description}
            onChange={(e) => onChange({ ...draft, description: e.target.value })}
          />
        </Field>
        <div className="max-h-[42vh] overflow-y-auto rounded-[10px] border border-border p-3">
          {groupByCategory(catalogue).map((group) => (
            <fieldset key={group.category} className="mb-3 border-0 p-0 last:mb-0">
              <legend className="mb-1 text-xs font-semibold uppercase tracking-wide text-muted">
                {categoryLabel(group.category)}
              </legend>
              {group.rows.map((p) => {
                const held = can(p.key);
                return (
                  <label
                    key={p.key}
                    title={held ? undefined : 'No puedes otorgar un permiso que no tienes'}
                    className={cx('flex items-center gap-2 py-1 text-sm', !held && 'opacity-50')}
                  >
                    <input
                      type="checkbox"
                      checked={draft.keys.has(p.key)}
                      disabled={!held}
                      onChange={(e) => toggle(p.key, e.target.checked)}
                    />
                    {p.description}
                  </label>
                );
              })}
            </fieldset>
          ))}
        </div>
      </div>
    </FormModal>
  );
}
