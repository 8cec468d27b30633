// Joining a company with an invitation link's token.
import { useState, type FormEvent } from 'react';
import { Alert, Button, Field, Input } from '@ui/foundation/src/kit';
import { useBackend } from '@ui/foundation/src/backend/BackendProvider';
import { useFormAction } from '@ui/foundation/src/forms/useFormAction';
import { acceptInvitationToken } from './services/invitations';
import { invitationToken } from './slugify';

export function JoinByInvitation({ onAccepted }: { onAccepted: (orgId: string) => void | Promise<void> }) {
  const client = useBackend();
  const [text, setText] = useState('');
  const { error, busy, run } = useFormAction();

  async function submit(event: FormEvent) {
    event.preventDefault();
    const joined = await run(() => acceptInvitationToken(client, invitationToken(text)));
    if (joined?.data) await onAccepted(joined.data);
  }

  return (
    <form onSubmit={submit} className="flex flex-col gap-4">
      {error && <Alert tone="danger">{error}</Alert>}
      <Field label="Código o enlace de invitación">
        <Input placeholder="kavix://invite?token=…" value={text} onChange={(e) => setText(e.target.value)} />
      </Field>
      <Button type="submit" loading={busy} disabled={text.trim() === ''} className="w-full">
        Unirme con invitación
      </Button>
    </form>
  );
}
