// The platform administrators: appointed by e-mail and removed, never the last one.
import { useCallback, useEffect, useState, type FormEvent } from 'react';
import { useBackend } from '@ui/foundation/src/backend/BackendProvider';
import { friendlyError } from '@ui/foundation/src/backend/errors';
import { useFeedback } from '@ui/foundation/src/feedback';
import { formatDate } from '@ui/foundation/src/format';
import { Button, Card, Input } from '@ui/foundation/src/kit';
import { useSession } from '@ui/frame/src/session/SessionProvider';
import { EMAIL_SHAPE } from '../labels';
import { addAdmin, listAdmins, removeAdmin } from '../services/users';
import type { PlatformAdmin } from '../types';
import { PlatformHeader, PlatformLoading } from '../widgets';

export default function PlatformAdminsPage() {
  const client = useBackend();
  const { session } = useSession();
  const { toast, confirm } = useFeedback();
  const [admins, setAdmins] = useState<PlatformAdmin[] | null>(null);
  const [email, setEmail] = useState('');

  const load = useCallback(async () => {
    try {
      setAdmins(await listAdmins(client));
    } catch {
      // A failed read shows an empty card; leaving and reopening the section asks again.
      setAdmins([]);
    }
  }, [client]);
  useEffect(() => {
    void load();
  }, [load]);

  async function appoint(event: FormEvent) {
    event.preventDefault();
    if (!EMAIL_SHAPE.test(email)) return;
    const yes = await confirm({
      title: 'Nombrar superadministrador',
      text: `${email} tendrá acceso a todas las empresas, usuarios y ajustes de KAVIX.`,
      confirmLabel: 'Nombrar',
      danger: true,
    });
    if (!yes) return;
    try {
      await addAdmin(client, email.trim());
    } catch (e) {
      toast(friendlyError(e), 'danger');
      return;
    }
    toast('Superadministrador añadido', 'success');
    setEmail('');
    await load();
  }

  async function remove(admin: PlatformAdmin) {
    const yes = await confirm({
      title: 'Quitar superadministrador',
      text: `${admin.email} perderá el acceso al panel de plataforma.`,
      confirmLabel: 'Quitar',
      danger: true,
    });
    if (!yes) return;
    try {
      await removeAdmin(client, admin.user_id);
    } catch (e) {
      toast(friendlyError(e), 'danger');
      return;
    }
    await load();
  }

  return (
    <div>
      <PlatformHeader
        title="Superadministradores"
        text="Acceso total a la plataforma. Sólo se puede nombrar a cuentas con correo verificado; siempre debe quedar al menos uno."
      />
      <form onSubmit={(e) => void appoint(e)} className="mb-4 flex gap-2">
        {/* Text, not an e-mail input: the browser would strip a trailing space that must keep the button off. */}
        <Input
          type="text"
          inputMode="email"
          autoComplete="email"
          aria-label="Correo"
          placeholder="persona@empresa.cl"
          className="w-[20rem]"
          value={email}
          onChange={(e) => setEmail(e.target.value)}
        />
        <Button type="submit" disabled={!EMAIL_SHAPE.test(email)}>
          Nombrar
        </Button>
      </form>
      {admins === null ? (
        <PlatformLoading />
      ) : (
        <Card>
          {admins.map((a) => (
            <div
              key={a.user_id}
              className="flex items-center gap-4 border-b border-border px-5 py-3 last:border-b-0"
              data-testid="admin-row"
            >
              <div className="min-w-0 flex-1">
                <div className="text-sm font-medium text-text">
                  {a.full_name}
                  {a.user_id === session?.user.id && ' (tú)'}
                </div>
                <div className="text-xs text-muted">
                  {a.email} · desde {formatDate(a.created_at, 'd MMM yyyy')}
                </div>
              </div>
              <Button size="sm" variant="ghost-danger" disabled={admins.length <= 1} onClick={() => void remove(a)}>
                Quitar
              </Button>
            </div>
          ))}
        </Card>
      )}
    </div>
  );
}
