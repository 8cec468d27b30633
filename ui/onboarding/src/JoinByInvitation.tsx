import { useState, type FormEvent } from 'react';
import { Alert, Button, Field, Input } from '@ui/foundation/src/kit';
import { supabase } from '@ui/foundation/src/backend/client';
import { friendlyError } from '@ui/foundation/src/backend/errors';
import { invitationToken } from './slugify';

export function JoinByInvitation({ onAccepted }: { onAccepted: (orgId: string) => void | Promise<void> }) {
  const [text, setText] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  async function submit(event: FormEvent) {
    event.preventDefault();
    setError(null);
    setBusy(true);
    let joined: string | null = null;
    try {
      const { data, error: failure } = await supabase.rpc('accept_invitation', { p_token: invitationToken(text) });
      if (failure) setError(friendlyError(failure));
      else joined = data as string;
    } catch (failure) {
      setError(friendlyError(failure));
    } finally {
      setBusy(false);
    }
    if (joined) await onAccepted(joined);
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
