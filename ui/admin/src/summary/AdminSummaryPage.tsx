// The summary section: four figures of the company and, for auditors, the latest audit entries.
import { useNavigate } from 'react-router-dom';
import { Button, Card, CardHeader } from '@ui/foundation/src/kit';
import { timeAgo } from '@ui/foundation/src/format';
import { useOrg } from '@ui/frame/src/session/SessionProvider';
import { usePeople } from '@ui/people/src';
import { formatFileSize } from '@ui/files/src';
import { AdminHeader } from '../parts/AdminHeader';
import { AdminStatCard } from '../parts/AdminStatCard';
import { auditActionLabel } from '../audit/audit';
import { useSummary } from './useSummary';

export function AdminSummaryPage() {
  const { org, can } = useOrg();
  const { people, byId } = usePeople();
  const navigate = useNavigate();
  const members = can('members.manage');
  const auditor = can('audit.view');
  const { invitations, storage, tickets, recent } = useSummary(org.id, members, auditor);
  const active = people.filter((p) => p.status === 'active').length;
  const toUsers = members ? () => navigate('/admin/usuarios') : undefined;

  return (
    <>
      <AdminHeader title="Resumen" text="Estado general de tu empresa en KAVIX." />
      <div className="grid grid-cols-2 gap-4 lg:grid-cols-4">
        <AdminStatCard
          label="Personas activas"
          value={active}
          sub={`${people.length - active} suspendida(s)`}
          onClick={toUsers}
        />
        <AdminStatCard label="Invitaciones pendientes" value={invitations ?? '—'} onClick={toUsers} />
        <AdminStatCard
          label="Almacenamiento"
          value={storage ? formatFileSize(storage.used) : '—'}
          sub={storage ? `de ${formatFileSize(storage.quota)} disponibles` : undefined}
        />
        <AdminStatCard label="Soporte abierto" value={tickets ?? '—'} onClick={() => navigate('/admin/soporte')} />
      </div>
      {auditor && (
        <Card className="mt-6">
          <CardHeader
            title="Actividad administrativa reciente"
            action={
              <Button size="sm" variant="ghost" onClick={() => navigate('/admin/auditoria')}>
                Ver todo
              </Button>
            }
          />
          <div className="px-6 pb-5">
            {recent.length === 0 ? (
              <p className="m-0 text-sm text-muted">Sin actividad registrada.</p>
            ) : (
              <ul className="m-0 list-none p-0" aria-label="Actividad reciente">
                {recent.map((entry) => (
                  <li
                    key={entry.id}
                    className="flex items-center gap-2 border-t border-border py-2 text-sm first:border-t-0"
                  >
                    <span className="min-w-0 flex-1 truncate">
                      <span className="font-medium">
                        {entry.actor_id ? (byId.get(entry.actor_id)?.full_name ?? 'Usuario') : 'Sistema'}
                      </span>
                      {' · '}
                      {auditActionLabel(entry.action)}
                    </span>
                    <span className="shrink-0 text-xs text-muted">{timeAgo(entry.created_at)}</span>
                  </li>
                ))}
              </ul>
            )}
          </div>
        </Card>
      )}
    </>
  );
}
