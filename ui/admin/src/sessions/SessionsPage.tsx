// The sessions section: the members' login sessions grouped by person, closed one by one or all at
// once within the rank rule; the viewer's current session is never offered for closing.
import { useState } from 'react';
import { LogOut, Monitor, RefreshCw } from 'lucide-react';
import { Button, Card } from '@ui/foundation/src/kit';
import { formatDate, timeAgo } from '@ui/foundation/src/format';
import { useFeedback } from '@ui/foundation/src/feedback';
import { friendlyError } from '@ui/foundation/src/backend/errors';
import { useBackend } from '@ui/foundation/src/backend/BackendProvider';
import { useOrg } from '@ui/frame/src/session/SessionProvider';
import { UserAvatar, usePeople } from '@ui/people/src';
import { AdminHeader, AdminLoading } from '../parts/AdminHeader';
import { revokeMemberSessions, revokeSession } from '../services/sessions';
import { currentSessionId, describeUserAgent, groupSessions, mayActOnSessions, type SessionInfo } from './sessions';
import { useOrgSessions } from './useOrgSessions';

const SHOWN = 5;

export function SessionsPage() {
  const client = useBackend();
  const { org, role, session, membership } = useOrg();
  const { byId } = usePeople();
  const { confirm, toast } = useFeedback();
  const { sessions, error, reload } = useOrgSessions(org.id);
  const [expanded, setExpanded] = useState<ReadonlySet<string>>(new Set());
  const current = currentSessionId(session?.access_token);
  const viewer = membership.user_id;

  async function closeOne(row: SessionInfo, name: string | undefined) {
    const device = describeUserAgent(row.user_agent);
    const yes = await confirm({
      title: 'Cerrar sesión',
      text: `${name ?? 'El usuario'} deberá iniciar sesión de nuevo en ${device}.`,
      confirmLabel: 'Cerrar sesión',
      danger: true,
    });
    if (!yes) return;
    try {
      await revokeSession(client, org.id, row.id);
    } catch (failure) {
      toast(friendlyError(failure), 'danger');
      return;
    }
    toast('Sesión cerrada', 'success');
    await reload();
  }

  async function closeAll(userId: string, name: string | undefined) {
    const yes = await confirm({
      title: 'Cerrar todas las sesiones',
      text: `${name ?? 'este usuario'} deberá iniciar sesión de nuevo en todos sus dispositivos.`,
      confirmLabel: 'Cerrar todas',
      danger: true,
    });
    if (!yes) return;
    let count: number;
    try {
      count = await revokeMemberSessions(client, org.id, userId);
    } catch (failure) {
      toast(friendlyError(failure), 'danger');
      return;
    }
    toast(`${count} sesión(es) cerrada(s)`, 'success');
    await reload();
  }

  let body;
  if (error) body = <p className="m-0 text-sm text-danger">{error}</p>;
  else if (!sessions) body = <AdminLoading />;
  else if (sessions.length === 0) body = <p className="m-0 text-sm text-muted">No hay sesiones activas.</p>;
  else
    body = (
      <div className="flex flex-col gap-4">
        {groupSessions(sessions).map(({ userId, sessions: rows }) => {
          const person = byId.get(userId);
          const may = mayActOnSessions(viewer, role.rank, userId, person?.role_rank);
          const open = expanded.has(userId);
          const visible = open ? rows : rows.slice(0, SHOWN);
          return (
            <Card key={userId} className="p-4" aria-label={person?.full_name ?? 'Usuario'}>
              <div className="flex items-center gap-3">
                <UserAvatar id={userId} size={32} />
                <div className="min-w-0 flex-1">
                  <div className="truncate text-sm font-medium">{person?.full_name ?? 'Usuario'}</div>
                  <div className="text-xs text-muted">
                    {person?.role_name ?? ''} · {rows.length} sesión(es)
                  </div>
                </div>
                {may && userId !== viewer && (
                  <Button
                    size="sm"
                    variant="ghost-danger"
                    icon={<LogOut size={14} />}
                    onClick={() => void closeAll(userId, person?.full_name)}
                  >
                    Cerrar todas
                  </Button>
                )}
              </div>
              <ul className="m-0 mt-3 list-none p-0">
                {visible.map((row) => (
                  <li key={row.id} className="flex items-center gap-3 border-t border-border py-2.5">
                    <Monitor size={16} className="shrink-0 text-muted" aria-hidden />
                    <div className="min-w-0 flex-1">
                      <div className="flex items-center gap-2 text-sm">
                        {describeUserAgent(row.user_agent)}
                        {row.id === current && (
                          <span className="rounded-full bg-primary-soft px-2 py-0.5 text-[11px] text-primary">
                            Esta sesión
                          </span>
                        )}
                      </div>
                      <div className="text-xs text-muted">
                        Activa {timeAgo(row.last_active).toLowerCase()} · iniciada{' '}
                        {formatDate(row.created_at, 'd MMM yyyy HH:mm')}
                        {row.ip ? ` · IP ${row.ip}` : ''}
                      </div>
                    </div>
                    {may && row.id !== current && (
                      <Button size="sm" variant="ghost" onClick={() => void closeOne(row, person?.full_name)}>
                        Cerrar
                      </Button>
                    )}
                  </li>
                ))}
              </ul>
              {!open && rows.length > SHOWN && (
                <Button
                  size="sm"
                  variant="ghost"
                  className="w-full"
                  onClick={() => setExpanded((s) => new Set(s).add(userId))}
                >
                  Ver {rows.length - SHOWN} sesión(es) más
                </Button>
              )}
            </Card>
          );
        })}
      </div>
    );

  return (
    <>
      <AdminHeader
        title="Sesiones"
        text="Dispositivos con sesión iniciada en KAVIX por los miembros de tu empresa. Cerrar una sesión invalida su acceso al renovar el token (máx. 1 hora)."
        action={
          <Button variant="secondary" icon={<RefreshCw size={16} />} onClick={() => void reload()}>
            Actualizar
          </Button>
        }
      />
      {body}
    </>
  );
}
