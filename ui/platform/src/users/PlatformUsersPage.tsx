// Searches every account, shows its companies and sessions, ends its sessions and makes new ones.
import { useCallback, useState, type FormEvent } from 'react';
import { Search, UserPlus } from 'lucide-react';
import { useBackend } from '@ui/foundation/src/backend/BackendProvider';
import { friendlyError } from '@ui/foundation/src/backend/errors';
import { useFeedback } from '@ui/foundation/src/feedback';
import { formatDate, timeAgo } from '@ui/foundation/src/format';
import { Button, Card, Input } from '@ui/foundation/src/kit';
import { revokeUserSessions, searchUsers } from '../services/users';
import type { PlatformUser, PlatformUserOrg } from '../types';
import { PlatformHeader } from '../widgets';
import { CreateAccountDialog } from './CreateAccountDialog';

export function companiesLine(orgs: readonly PlatformUserOrg[]): string {
  if (orgs.length === 0) return 'sin empresa';
  return orgs.map((o) => `${o.org} (${o.role}${o.status === 'active' ? '' : ', suspendido'})`).join(', ');
}

function UserRow({ user, onRevoke }: { user: PlatformUser; onRevoke: (u: PlatformUser) => void }) {
  return (
    <div className="flex items-center gap-4 border-b border-border px-5 py-3 last:border-b-0" data-testid="user-row">
      <div className="min-w-0 flex-1">
        <div className="text-sm">
          <span className="font-medium text-text">{user.full_name ?? '—'}</span>{' '}
          <span className="text-muted">{user.email}</span>
          {!user.email_confirmed && <span className="ml-2 text-warning">correo sin verificar</span>}
        </div>
        <div className="text-xs text-muted">
          Alta {formatDate(user.created_at, 'd MMM yyyy')} · último acceso{' '}
          {user.last_sign_in_at ? timeAgo(user.last_sign_in_at).toLowerCase() : 'nunca'} · {companiesLine(user.orgs)}
        </div>
      </div>
      <span className="text-xs text-muted">{user.sessions} sesión(es)</span>
      {user.sessions > 0 && (
        <Button size="sm" variant="ghost-danger" onClick={() => onRevoke(user)}>
          Cerrar sesiones
        </Button>
      )}
    </div>
  );
}

export default function PlatformUsersPage() {
  const client = useBackend();
  const { toast, confirm } = useFeedback();
  const [text, setText] = useState('');
  const [users, setUsers] = useState<PlatformUser[] | null>(null);
  const [creating, setCreating] = useState(false);

  const run = useCallback(
    async (search: string) => {
      try {
        setUsers(await searchUsers(client, search));
      } catch (e) {
        toast(friendlyError(e), 'danger');
      }
    },
    [client, toast],
  );

  function submit(event: FormEvent) {
    event.preventDefault();
    if (text.trim().length >= 3) void run(text);
  }

  async function revoke(user: PlatformUser) {
    const yes = await confirm({
      title: 'Cerrar todas las sesiones',
      text: `${user.email} deberá iniciar sesión de nuevo en todos sus dispositivos.`,
      confirmLabel: 'Cerrar sesiones',
      danger: true,
    });
    if (!yes) return;
    try {
      const n = await revokeUserSessions(client, user.id);
      toast(`${n} sesión(es) cerrada(s)`, 'success');
    } catch (e) {
      toast(friendlyError(e), 'danger');
      return;
    }
    await run(text);
  }

  return (
    <div>
      <PlatformHeader
        title="Usuarios"
        text="Las cuentas sólo se crean desde aquí (no hay registro público). Roles y datos dentro de una empresa los gestiona su administrador."
        action={
          <Button onClick={() => setCreating(true)}>
            <UserPlus size={16} />
            Crear usuario
          </Button>
        }
      />
      <form onSubmit={submit} className="mb-4 flex gap-2">
        <Input
          aria-label="Buscar usuarios"
          placeholder="Correo o nombre (mín. 3 caracteres)"
          className="w-[20rem]"
          value={text}
          onChange={(e) => setText(e.target.value)}
        />
        <Button type="submit" variant="secondary" disabled={text.trim().length < 3}>
          <Search size={16} />
          Buscar
        </Button>
      </form>
      {users !== null &&
        (users.length === 0 ? (
          <p className="text-sm text-muted">Sin resultados.</p>
        ) : (
          <Card>
            {users.map((u) => (
              <UserRow key={u.id} user={u} onRevoke={(x) => void revoke(x)} />
            ))}
          </Card>
        ))}
      <CreateAccountDialog
        open={creating}
        onClose={() => setCreating(false)}
        onCreated={(email) => {
          setText(email);
          void run(email);
        }}
      />
    </div>
  );
}
