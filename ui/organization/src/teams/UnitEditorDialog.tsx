// Creating and editing a department, area or team.
import { useEffect, useState } from 'react';
import { Field, FormModal, Input, Select, TextArea, cx } from '@ui/foundation/src/kit';
import { useBackend } from '@ui/foundation/src/backend/BackendProvider';
import { useOrg } from '@ui/frame/src/session/SessionProvider';
import { UNIT_COLORS, UNIT_ICONS, UNIT_KIND_LABELS, unitVisual, usePeople } from '@ui/people/src';
import { createUnit, updateUnit, type UnitForm } from '../services/units';
import { notifyStructureChanged } from '../structure';
import type { OrgUnit, UnitKind } from '../types';

export interface UnitEditorDialogProps {
  open: boolean;
  onClose: () => void;
  unit?: OrgUnit | null;
  units: OrgUnit[];
  defaultKind?: UnitKind;
  defaultParent?: string;
  onSaved?: (unitId: string) => void;
}

interface FormState {
  name: string;
  kind: UnitKind;
  parent: string;
  lead: string;
  description: string;
  color: string;
  icon: string;
}

const KINDS: UnitKind[] = ['department', 'area', 'team'];

// The parent choices: every unit neither archived nor the edited one (units below it included).
export function parentChoices(units: readonly OrgUnit[], editedId: string | null): OrgUnit[] {
  return units.filter((u) => !u.is_archived && u.id !== editedId);
}

export function UnitEditorDialog({
  open,
  onClose,
  unit,
  units,
  defaultKind = 'team',
  defaultParent,
  onSaved,
}: UnitEditorDialogProps) {
  const client = useBackend();
  const { org } = useOrg();
  const { people } = usePeople();
  const [f, setF] = useState<FormState>({
    name: '',
    kind: defaultKind,
    parent: '',
    lead: '',
    description: '',
    color: 'teal',
    icon: 'users',
  });

  useEffect(() => {
    if (!open) return;
    setF(
      unit
        ? {
            name: unit.name,
            kind: unit.kind,
            parent: unit.parent_id ?? '',
            lead: unit.lead_user_id ?? '',
            description: unit.description ?? '',
            color: unit.color,
            icon: unit.icon,
          }
        : {
            name: '',
            kind: defaultKind,
            parent: defaultParent ?? '',
            lead: '',
            description: '',
            color: 'teal',
            icon: 'users',
          },
    );
  }, [open, unit, defaultKind, defaultParent]);

  const form = (): UnitForm => ({
    name: f.name.trim(),
    kind: f.kind,
    parent_id: f.parent || null,
    lead_user_id: f.lead || null,
    description: f.description.trim() || null,
    color: f.color,
    icon: f.icon,
  });
  const visual = unitVisual({ color: f.color });

  return (
    <FormModal
      open={open}
      onClose={onClose}
      width={560}
      title={unit ? `Editar ${UNIT_KIND_LABELS[unit.kind].toLowerCase()}` : 'Nueva unidad'}
      submitLabel={unit ? 'Guardar' : 'Crear'}
      validate={() => (f.name.trim().length < 2 ? 'El nombre debe tener al menos 2 caracteres.' : null)}
      onSubmit={() => (unit ? updateUnit(client, unit.id, form()) : createUnit(client, org.id, form()))}
      onDone={(id) => {
        notifyStructureChanged();
        onClose();
        onSaved?.(id);
      }}
    >
      <div className="flex gap-2" role="group" aria-label="Tipo">
        {KINDS.map((k) => (
          <button
            key={k}
            type="button"
            aria-pressed={f.kind === k}
            onClick={() => setF({ ...f, kind: k })}
            className={cx(
              'flex-1 rounded-lg border px-3 py-2 text-sm',
              f.kind === k ? 'border-primary bg-primary-soft text-primary' : 'border-border',
            )}
          >
            {UNIT_KIND_LABELS[k]}
          </button>
        ))}
      </div>
      <Field label="Nombre" htmlFor="unit-name">
        <Input id="unit-name" maxLength={80} value={f.name} onChange={(e) => setF({ ...f, name: e.target.value })} />
      </Field>
      <div className="grid grid-cols-2 gap-3">
        <Field label="Depende de" htmlFor="unit-parent">
          <Select id="unit-parent" value={f.parent} onChange={(e) => setF({ ...f, parent: e.target.value })}>
            <option value="">— Nivel superior —</option>
            {parentChoices(units, unit?.id ?? null).map((u) => (
              <option key={u.id} value={u.id}>
                {UNIT_KIND_LABELS[u.kind]}: {u.name}
              </option>
            ))}
          </Select>
        </Field>
        <Field label="Responsable" htmlFor="unit-lead">
          <Select id="unit-lead" value={f.lead} onChange={(e) => setF({ ...f, lead: e.target.value })}>
            <option value="">Sin responsable</option>
            {people
              .filter((p) => p.status === 'active')
              .map((p) => (
                <option key={p.id} value={p.id}>
                  {p.full_name}
                </option>
              ))}
          </Select>
        </Field>
      </div>
      <Field label="Descripción (opcional)" htmlFor="unit-description">
        <TextArea
          id="unit-description"
          rows={2}
          maxLength={500}
          value={f.description}
          onChange={(e) => setF({ ...f, description: e.target.value })}
        />
      </Field>
      <Field label="Color e icono">
        <div className="flex flex-col gap-2">
          <div className="flex flex-wrap gap-2">
            {Object.entries(UNIT_COLORS).map(([key, color]) => (
              <button
                key={key}
                type="button"
                aria-label={`Color ${key}`}
                aria-pressed={f.color === key}
                onClick={() => setF({ ...f, color: key })}
                className={cx('h-7 w-7 rounded-full', f.color === key && 'ring-2 ring-offset-2 ring-primary')}
                style={{ background: color }}
              />
            ))}
          </div>
          <div className="flex flex-wrap gap-2">
            {Object.entries(UNIT_ICONS).map(([key, Icon]) => (
              <button
                key={key}
                type="button"
                aria-label={`Icono ${key}`}
                aria-pressed={f.icon === key}
                onClick={() => setF({ ...f, icon: key })}
                className="flex h-8 w-8 items-center justify-center rounded-lg border border-border"
                style={f.icon === key ? { background: visual.color, color: 'white' } : undefined}
              >
                <Icon size={16} />
              </button>
            ))}
          </div>
        </div>
      </Field>
    </FormModal>
  );
}
