// The plans with their member limits, renamed and re-limited in a dialog.
import { useState } from 'react';
import { useBackend } from '@ui/foundation/src/backend/BackendProvider';
import { useFeedback } from '@ui/foundation/src/feedback';
import { Button, Card, Field, FormModal, Input } from '@ui/foundation/src/kit';
import { updatePlan } from '../services/companies';
import type { Plan } from '../types';
import { PlatformHeader } from '../widgets';
import { usePlans } from './usePlans';

// The maximum as sent: null for an empty field (no limit), else the field read as a number.
export function maxMembersOf(text: string): number | null {
  return text.trim() === '' ? null : Number(text);
}

function EditPlanDialog({ plan, onClose, onSaved }: { plan: Plan; onClose: () => void; onSaved: () => void }) {
  const client = useBackend();
  const [name, setName] = useState(plan.name);
  const [max, setMax] = useState(plan.max_members === null ? '' : String(plan.max_members));
  return (
    <FormModal
      open
      onClose={onClose}
      width={420}
      title="Editar plan"
      submitLabel="Guardar"
      onSubmit={() => updatePlan(client, plan.id, name, maxMembersOf(max))}
      onDone={onSaved}
    >
      <Field label="Nombre">
        <Input value={name} onChange={(e) => setName(e.target.value)} />
      </Field>
      <Field label="Máximo de personas activas" hint="Vacío = ilimitado">
        <Input type="number" min={1} className="w-[8rem]" value={max} onChange={(e) => setMax(e.target.value)} />
      </Field>
    </FormModal>
  );
}

export default function PlatformPlansPage() {
  const { plans, load } = usePlans();
  const { toast } = useFeedback();
  const [editing, setEditing] = useState<Plan | null>(null);
  return (
    <div>
      <PlatformHeader
        title="Planes"
        text="El máximo de personas se aplica en el servidor al aceptar invitaciones y al reactivar miembros. KAVIX no cobra: los planes sólo fijan límites."
      />
      <Card>
        {plans.map((p) => (
          <div
            key={p.id}
            className="flex items-center gap-4 border-b border-border px-5 py-3 last:border-b-0"
            data-testid="plan-row"
          >
            <div className="min-w-0 flex-1">
              <span className="font-medium text-text">{p.name}</span>{' '}
              <span className="text-xs text-muted">({p.id})</span>
              <div className="text-sm text-muted">
                {p.max_members !== null ? `Hasta ${p.max_members} personas` : 'Personas ilimitadas'}
              </div>
            </div>
            <Button size="sm" variant="ghost" onClick={() => setEditing(p)}>
              Editar
            </Button>
          </div>
        ))}
      </Card>
      {editing && (
        <EditPlanDialog
          key={editing.id}
          plan={editing}
          onClose={() => setEditing(null)}
          onSaved={async () => {
            setEditing(null);
            toast('Plan guardado', 'success');
            await load();
          }}
        />
      )}
    </div>
  );
}
