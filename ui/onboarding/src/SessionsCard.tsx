// The profile's card of the user's login sessions, each closed on its own or all at once.
import { useCallback, useEffect, useState } from 'react';
import { Laptop, LogOut } from 'lucide-react';
import { Button, Card } from '@ui/foundation/src/kit';
import { useFeedback } from '@ui/foundation/src/feedback';
import { useBackend } from '@ui/foundation/src/backend/BackendProvider';
import { friendlyError } from '@ui/foundation/src/backend/errors';
import { timeAgo } from '@ui/foundation/src/format';
import { useSession } from '@ui/frame/src/session/SessionProvider';
import { deviceLabel } from './profileHelpers';
import { listOwnSessions, signOutOthers, type OwnSession } from './services/profile';

// The profile page's list of the user's login sessions, with closing the others or this one.
export function SessionsCard() {
  const client = useBackend();
  const { signOut } = useSession();
  const { toast, confirm } = useFeedback();
  const [sessions, setSessions] = useState<OwnSession[]>([]);

  const load = useCallback(async () => {
    try {
      setSessions(await listOwnSessions(client));
    } catch {
      setSessions([]);
    }
  }, [client]);
  useEffect(() => {
    void load();
  }, [load]);

  async function closeOthers() {
    const ok = await confirm({
      title: 'Cerrar otras sesiones',
      text: 'Se cerrará la sesión en todos los demás dispositivos.',
      confirmLabel: 'Cerrar sesiones',
    });
    if (!ok) return;
    try {
      await signOutOthers(client);
    } catch (error) {
      toast(friendlyError(error), 'danger');
      return;
    }
    toast('Sesiones cerradas');
    await load();
  }

  return (
    <Card className="p-6">
      <div className="mb-4 flex flex-wrap items-center gap-2">
        <h2 className="mr-auto flex items-center gap-2 text-base font-semibold text-text">
          <Laptop size={18} className="text-muted" aria-hidden />
          Sesiones activas
        </h2>
        <Button size="sm" variant="secondary" disabled={sessions.length < 2} onClick={() => void closeOthers()}>
          Cerrar las demás
        </Button>
        <Button
          size="sm"
          variant="ghost-danger"
          icon={<LogOut size={16} />}
          onClick={() => {
            signOut().catch((e: unknown) => toast(friendlyError(e), 'danger'));
          }}
        >
          Cerrar esta sesión
        </Button>
      </div>
      <ul className="divide-y divide-border" data-testid="session-list">
        {sessions.map((s) => (
          <li key={s.id} className="flex items-center gap-3 py-3 text-sm">
            <span className="min-w-0 flex-1 truncate text-text">
              {deviceLabel(s.user_agent)}
              {s.ip ? ` · ${s.ip}` : ''}
            </span>
            <span className="shrink-0 text-muted">Activa {timeAgo(s.updated_at ?? s.created_at).toLowerCase()}</span>
          </li>
        ))}
      </ul>
    </Card>
  );
}
