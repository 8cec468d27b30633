// The audit section: the company's entries, newest first, filtered by action group, person and dates.
import { useState } from 'react';
import { Button, Card, Field, Input, Select } from '@ui/foundation/src/kit';
import { formatDate } from '@ui/foundation/src/format';
import { useOrg } from '@ui/frame/src/session/SessionProvider';
import { usePeople } from '@ui/people/src';
import { AdminHeader, AdminLoading } from '../parts/AdminHeader';
import { AUDIT_ACTION_GROUPS, auditActionLabel, auditDetail, type AuditFilters } from './audit';
import { useAuditLog } from './useAuditLog';

export function AuditLogPage() {
  const { org } = useOrg();
  const { people, byId } = usePeople();
  const [filters, setFilters] = useState<AuditFilters>({ group: '', actor: '', from: '', to: '' });
  const { entries, more, loadingMore, loadMore } = useAuditLog(org.id, filters);
  const set = (key: keyof AuditFilters) => (e: { target: { value: string } }) =>
    setFilters((f) => ({ ...f, [key]: e.target.value }));

  return (
    <>
      <AdminHeader
        title="Auditoría"
        text="Registro inalterable de acciones administrativas y de seguridad de tu empresa."
      />
      <div className="mb-4 flex flex-wrap items-end gap-3">
        <Field label="Tipo de acción" className="w-[14rem]">
          <Select value={filters.group} onChange={set('group')}>
            {AUDIT_ACTION_GROUPS.map((g) => (
              <option key={g.value} value={g.value}>
                {g.label}
              </option>
            ))}
          </Select>
        </Field>
        <Field label="Persona" className="w-[14rem]">
          <Select value={filters.actor} onChange={set('actor')}>
            <option value="">Todas las personas</option>
            {people.map((p) => (
              <option key={p.id} value={p.id}>
                {p.full_name}
              </option>
            ))}
          </Select>
        </Field>
        <Field label="Desde">
          <Input type="date" value={filters.from} onChange={set('from')} />
        </Field>
        <Field label="Hasta">
          <Input type="date" value={filters.to} onChange={set('to')} />
        </Field>
      </div>
      {entries === null ? (
        <AdminLoading />
      ) : (
        <>
          <Card className="overflow-hidden">
            <table className="w-full table-fixed text-left text-sm">
              <thead className="border-b border-border text-xs text-muted">
                <tr>
                  <th className="w-40 px-4 py-2.5 font-medium">Fecha</th>
                  <th className="w-44 px-4 py-2.5 font-medium">Persona</th>
                  <th className="px-4 py-2.5 font-medium">Acción</th>
                  <th className="px-4 py-2.5 font-medium">Detalle</th>
                </tr>
              </thead>
              <tbody>
                {entries.length === 0 ? (
                  <tr>
                    <td colSpan={4} className="px-4 py-6 text-center text-muted">
                      Sin registros para estos filtros
                    </td>
                  </tr>
                ) : (
                  entries.map((e) => {
                    const detail = auditDetail(e);
                    return (
                      <tr key={e.id} className="border-t border-border first:border-t-0">
                        <td className="px-4 py-2.5" title={e.created_at}>
                          {formatDate(e.created_at, 'd MMM yyyy HH:mm')}
                        </td>
                        <td className="truncate px-4 py-2.5">
                          {e.actor_id ? (byId.get(e.actor_id)?.full_name ?? 'Ex miembro') : 'Sistema'}
                        </td>
                        <td className="px-4 py-2.5">{auditActionLabel(e.action)}</td>
                        <td className="truncate px-4 py-2.5" title={detail}>
                          {detail}
                        </td>
                      </tr>
                    );
                  })
                )}
              </tbody>
            </table>
          </Card>
          {more && (
            <div className="mt-3 flex justify-center">
              <Button size="sm" variant="secondary" loading={loadingMore} onClick={() => void loadMore()}>
                Cargar más
              </Button>
            </div>
          )}
        </>
      )}
    </>
  );
}
