import { useState, type FormEvent } from 'react';
import { Alert, Button, Field, Input } from '@ui/foundation/src/kit';
import { supabase } from '@ui/foundation/src/backend/client';
import { useFormAction } from '@ui/foundation/src/forms/useFormAction';
import { invitationToken } from './slugify';

export function JoinByInvitation({ onAccepted }: { onAccepted: (orgId: string) => void | Promise<void> }) {
  const [text, setText] = useState('');
  const { error, busy, run } = useFormAction();

  async function submit(event: FormEvent) {
    event.preventDefault();
    const joined = await run(() => supabase.rpc('accept_invitation', { p_token: invitationToken(text) }));
    if (joined?.data) await onAccepted(joined.data as string);
  }

  return (
    <form onSubmit={submit} className="flex flex-col gap-4">
      {error && <Alert tone="danger">{error}</Alert>}
      <Field label="Código o enlace de invitación">
        <Input placeholder="kavix://invite?token=…" value={text} onChange={(e) => setText(e.target.value)} />
      </Field>
      <Button type="submit" loading={busy} disabled={text.trim() === ''} className="w-full">Unirme con invitación</Button>
    </form>
  );
}
