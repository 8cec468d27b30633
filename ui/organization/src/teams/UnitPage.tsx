// The page of one unit: header, members, responsible person and dependent units.
import { useState } from 'react';
import { Link, useNavigate, useParams } from 'react-router-dom';
import { Archive, ArchiveRestore, ArrowLeft, MessageSquare, Pencil, UserPlus, X } from 'lucide-react';
import { Button, Card, CardHeader, EmptyState, FormModal, IconButton, Spinner } from '@ui/foundation/src/kit';
import { PeoplePicker, UNIT_KIND_LABELS, UserAvatar, usePeople } from '@ui/people/src';
import { useOrgStructure } from '../useOrgStructure';
import { UnitSquare } from './UnitCard';
import { UnitEditorDialog } from './UnitEditorDialog';
import { useUnitPage } from './useUnitPage';

export function UnitPage() {
  const { id } = useParams();
  const navigate = useNavigate();
  const { units, members } = useOrgStructure();
  const { byId } = usePeople();
  const unit = units?.find((u) => u.id === id);
  const page = useUnitPage(unit, members);
  const [editing, setEditing] = useState(false);

  if (!units)
    return (
      <div className="flex justify-center p-10">
        <Spinner />
      </div>
    );
  if (!unit)
    return (
      <EmptyState title="Unidad no encontrada" action={<Button onClick={() => navigate('/equipos')}>Volver</Button>} />
    );

  const parent = unit.parent_id ? units.find((u) => u.id === unit.parent_id) : undefined;
  const lead = unit.lead_user_id ? byId.get(unit.lead_user_id) : undefined;
  const children = units.filter((u) => u.parent_id === unit.id && !u.is_archived);
  const { rights } = page;

  return (
    <div className="mx-auto flex max-w-6xl flex-col gap-4 p-6">
      <Link to="/equipos" className="flex items-center gap-1 text-sm text-muted hover:text-text">
        <ArrowLeft size={15} /> Equipos
      </Link>
      <Card className="flex items-start gap-4 p-5">
        <UnitSquare unit={unit} size={64} />
        <div className="min-w-0 flex-1">
          <div className="text-[11px] uppercase tracking-wide text-muted">
            {UNIT_KIND_LABELS[unit.kind]}
            {parent && ` · ${parent.name}`}
            {unit.is_archived && ' · archivado'}
          </div>
          <h1 className="text-xl font-semibold">{unit.name}</h1>
          {unit.description && <p className="mt-1 text-sm text-muted">{unit.description}</p>}
        </div>
        <div className="flex gap-2">
          {rights.channel && (
            <Button
              variant="soft"
              icon={<MessageSquare size={15} />}
              loading={page.channelBusy}
              onClick={() => void page.openChannel()}
            >
              Canal
            </Button>
          )}
          {rights.structure && (
            <Button variant="secondary" icon={<Pencil size={15} />} onClick={() => setEditing(true)}>
              Editar
            </Button>
          )}
          {rights.structure && (
            <Button
              variant="secondary"
              icon={unit.is_archived ? <ArchiveRestore size={15} /> : <Archive size={15} />}
              onClick={() => void page.toggleArchive()}
            >
              {unit.is_archived ? 'Restaurar' : 'Archivar'}
            </Button>
          )}
        </div>
      </Card>

      <div className="grid grid-cols-[1fr_340px] gap-4">
        <Card>
          <CardHeader
            title={`Miembros (${page.rows.length})`}
            action={
              rights.add && (
                <Button size="sm" variant="soft" icon={<UserPlus size={15} />} onClick={() => page.add.setOpen(true)}>
                  Añadir
                </Button>
              )
            }
          />
          {page.rows.length === 0 ? (
            <p className="p-4 text-sm text-muted">Esta unidad aún no tiene miembros.</p>
          ) : (
            <ul className="divide-y divide-border" data-testid="unit-members">
              {page.rows.map((m) => {
                const p = byId.get(m.user_id);
                return (
                  <li key={m.user_id} className="flex items-center gap-3 px-4 py-2">
                    <UserAvatar id={m.user_id} size={36} showPresence />
                    <div className="min-w-0 flex-1">
                      <div className="flex items-center gap-2 text-sm font-medium">
                        {p?.full_name ?? 'Usuario'}
                        {unit.lead_user_id === m.user_id && (
                          <span className="rounded bg-primary-soft px-1.5 text-[11px] text-primary">Responsable</span>
                        )}
                      </div>
                      <div className="text-[12px] text-muted">{p?.job_title ?? p?.role_name ?? ''}</div>
                    </div>
                    {rights.memberManager && m.user_id !== page.userId && (
                      <IconButton label="Quitar del equipo" onClick={() => void page.removeMemberRow(m.user_id)}>
                        <X size={15} />
                      </IconButton>
                    )}
                  </li>
                );
              })}
            </ul>
          )}
        </Card>
        <div className="flex flex-col gap-4">
          <Card>
            <CardHeader title="Responsable" />
            <div className="p-4">
              {lead ? (
                <div className="flex items-center gap-3">
                  <UserAvatar id={lead.id} size={40} showPresence />
                  <div>
                    <div className="text-sm font-medium">{lead.full_name}</div>
                    <div className="text-[12px] text-muted">{lead.job_title}</div>
                  </div>
                </div>
              ) : (
                <p className="text-sm text-muted">Sin responsable asignado.</p>
              )}
            </div>
          </Card>
          <Card>
            <CardHeader title="Unidades dependientes" />
            <div className="p-2">
              {children.length === 0 ? (
                <p className="p-2 text-sm text-muted">No tiene unidades dependientes.</p>
              ) : (
                children.map((c) => (
                  <button
                    key={c.id}
                    type="button"
                    onClick={() => navigate(`/equipos/${c.id}`)}
                    className="flex w-full items-center gap-2 rounded-md p-2 text-left text-sm hover:bg-surface-2"
                  >
                    <UnitSquare unit={c} size={28} />
                    <span className="flex-1 truncate">{c.name}</span>
                    <span className="text-[12px] text-muted">{UNIT_KIND_LABELS[c.kind]}</span>
                  </button>
                ))
              )}
            </div>
          </Card>
        </div>
      </div>

      <UnitEditorDialog open={editing} onClose={() => setEditing(false)} unit={unit} units={units} />
      <FormModal
        open={page.add.open}
        onClose={() => page.add.setOpen(false)}
        title={`Añadir a ${unit.name}`}
        submitLabel="Añadir"
        canSubmit={page.add.chosen.length > 0}
        onSubmit={page.add.send}
        onDone={page.add.done}
      >
        <PeoplePicker
          value={page.add.chosen}
          onChange={page.add.setChosen}
          multiple
          excludeSelf={false}
          exclude={page.rows.map((m) => m.user_id)}
        />
      </FormModal>
    </div>
  );
}
