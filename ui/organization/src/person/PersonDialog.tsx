// The one place a member is shown in full and, by those allowed to, managed.
import { Button, Field, FormModal, Modal, Select } from '@ui/foundation/src/kit';
import { usePeople, type DirectoryPerson } from '@ui/people/src';
import { personUnits, editableRoles } from '../rules';
import type { JobTitle, OrgUnit, UnitMember } from '../types';
import { useRoles } from '../useOrgStructure';
import { PersonCard } from './PersonCard';
import { usePersonDialog } from './usePersonDialog';

export interface PersonDialogProps {
  person: DirectoryPerson | null;
  onClose: () => void;
  units: OrgUnit[];
  unitMembers: UnitMember[];
  titles: JobTitle[];
}

export function PersonDialog({ person, onClose, units, unitMembers, titles }: PersonDialogProps) {
  const d = usePersonDialog(person, onClose);
  const roles = useRoles();
  const { people } = usePeople();
  const shown = d.shown;
  if (!shown) return null;

  if (d.mode === 'edit') {
    const offered = editableRoles(roles, shown.role_id, d.userRank);
    const set = (key: keyof typeof d.form) => (e: { target: { value: string } }) =>
      d.setForm({ ...d.form, [key]: e.target.value });
    return (
      <FormModal
        open
        width={580}
        title={`Editar a ${shown.full_name}`}
        submitLabel="Guardar"
        onClose={() => d.setMode('card')}
        onSubmit={d.save}
        onDone={d.saved}
      >
        <Field label="Rol" htmlFor="person-role">
          <Select id="person-role" value={d.form.role} onChange={set('role')}>
            {offered.map((r) => (
              <option key={r.id} value={r.id}>
                {r.name}
              </option>
            ))}
          </Select>
        </Field>
        <Field label="Cargo" htmlFor="person-title">
          <Select id="person-title" value={d.form.jobTitle} onChange={set('jobTitle')}>
            <option value="">Sin cargo</option>
            {titles.map((t) => (
              <option key={t.id} value={t.id}>
                {t.name}
              </option>
            ))}
          </Select>
        </Field>
        <Field label="Unidad principal" htmlFor="person-unit">
          <Select id="person-unit" value={d.form.unit} onChange={set('unit')}>
            <option value="">Sin unidad</option>
            {units
              .filter((u) => !u.is_archived)
              .map((u) => (
                <option key={u.id} value={u.id}>
                  {u.name}
                </option>
              ))}
          </Select>
        </Field>
        <Field label="Reporta a" htmlFor="person-manager">
          <Select id="person-manager" value={d.form.manager} onChange={set('manager')}>
            <option value="">Nadie</option>
            {people
              .filter((p) => p.status === 'active' && p.id !== shown.id)
              .map((p) => (
                <option key={p.id} value={p.id}>
                  {p.full_name}
                </option>
              ))}
          </Select>
        </Field>
      </FormModal>
    );
  }

  const footer = d.manages ? (
    <>
      <Button variant="ghost" className="mr-auto text-danger" onClick={() => void d.remove()}>
        Retirar
      </Button>
      {shown.status === 'active' ? (
        <Button variant="secondary" onClick={() => void d.suspend()}>
          Suspender
        </Button>
      ) : (
        <Button variant="secondary" onClick={() => void d.reactivate()}>
          Reactivar
        </Button>
      )}
      <Button onClick={() => d.setMode('edit')}>Editar</Button>
    </>
  ) : undefined;

  return (
    <Modal open width={580} title="Perfil" onClose={onClose} footer={footer}>
      <PersonCard
        person={shown}
        isSelf={d.isSelf}
        memberUnits={personUnits(shown, units, unitMembers)}
        units={units}
        onChat={() => void d.chat()}
        onCall={d.call ? (video) => void d.call?.(video) : undefined}
        onMail={d.mail}
        onOpen={d.openOther}
      />
    </Modal>
  );
}
