// The invitations waiting for the signed-in user, each accepted or left.
import { useEffect, useState } from 'react';
import { MailOpen } from 'lucide-react';
import { Button, Card } from '@ui/foundation/src/kit';
import { useFeedback } from '@ui/foundation/src/feedback';
import { useBackend } from '@ui/foundation/src/backend/BackendProvider';
import { friendlyError } from '@ui/foundation/src/backend/errors';
import { acceptInvitation, listPendingInvitations, type PendingInvitation } from './services/invitations';

export function PendingInvitations({ onAccepted }: { onAccepted: (orgId: string) => void | Promise<void> }) {
  const client = useBackend();
  const { toast } = useFeedback();
  const [list, setList] = useState<PendingInvitation[] | null>(null);
  const [accepting, setAccepting] = useState<string | null>(null);

  useEffect(() => {
    let live = true;
    listPendingInvitations(client).then(
      (invitations) => {
        if (live) setList(invitations);
      },
      () => {
        if (live) setList([]);
      },
    );
    return () => {
      live = false;
    };
  }, [client]);

  async function accept(id: string) {
    setAccepting(id);
    let joined: string | null = null;
    try {
      joined = await acceptInvitation(client, id);
    } catch (error) {
      toast(friendlyError(error), 'danger');
    } finally {
      setAccepting(null);
    }
    if (joined) await onAccepted(joined);
  }

  if (!list || list.length === 0) return null;
  return (
    <Card className="p-5">
      <h2 className="mb-3 flex items-center gap-2 text-base font-semibold text-text">
        <MailOpen size={18} className="text-muted" aria-hidden />
        Invitaciones pendientes
      </h2>
      <ul className="divide-y divide-border">
        {list.map((inv) => (
          <li key={inv.id} className="flex items-center gap-3 py-3">
            <div className="min-w-0 flex-1">
              <p className="truncate font-bold text-text">{inv.org_name}</p>
              <p className="truncate text-[13px] text-muted">
                Como {inv.role_name}
                {inv.invited_by_name ? ` · invitado por ${inv.invited_by_name}` : ''}
              </p>
            </div>
            <Button
              size="sm"
              loading={accepting === inv.id}
              disabled={accepting !== null && accepting !== inv.id}
              onClick={() => void accept(inv.id)}
            >
              Unirme
            </Button>
          </li>
        ))}
      </ul>
    </Card>
  );
}
