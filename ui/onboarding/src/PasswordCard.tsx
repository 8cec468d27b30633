// The profile's card for changing the password.
import { useState, type FormEvent } from 'react';
import { KeyRound } from 'lucide-react';
import { Alert, Button, Card, Field, Input } from '@ui/foundation/src/kit';
import { useFeedback } from '@ui/foundation/src/feedback';
import { useBackend } from '@ui/foundation/src/backend/BackendProvider';
import { friendlyError } from '@ui/foundation/src/backend/errors';
import { checkPasswordRule } from '@ui/foundation/src/forms/passwordRule';
import { changePassword } from './services/profile';

// The profile page's password change.
export function PasswordCard() {
  const client = useBackend();
  const { toast } = useFeedback();
  const [password, setPassword] = useState('');
  const [confirmation, setConfirmation] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  async function submit(event: FormEvent) {
    event.preventDefault();
    setError(null);
    const rule = checkPasswordRule(password);
    if (rule) {
      setError(rule);
      return;
    }
    if (confirmation !== password) {
      setError('Las contraseñas no coinciden.');
      return;
    }
    setBusy(true);
    try {
      await changePassword(client, password);
      setPassword('');
      setConfirmation('');
      toast('Contraseña actualizada');
    } catch (failure) {
      setError(friendlyError(failure));
    } finally {
      setBusy(false);
    }
  }

  return (
    <Card className="p-6">
      <h2 className="mb-4 flex items-center gap-2 text-base font-semibold text-text">
        <KeyRound size={18} className="text-muted" aria-hidden />
        Contraseña
      </h2>
      <form onSubmit={submit} className="space-y-4" noValidate>
        <div className="grid grid-cols-1 gap-4 sm:grid-cols-2">
          <Field label="Nueva contraseña">
            <Input
              type="password"
              autoComplete="new-password"
              value={password}
              onChange={(e) => setPassword(e.target.value)}
            />
          </Field>
          <Field label="Confirmar">
            <Input
              type="password"
              autoComplete="new-password"
              value={confirmation}
              onChange={(e) => setConfirmation(e.target.value)}
            />
          </Field>
        </div>
        <div className="flex justify-end">
          <Button type="submit" disabled={password === ''} loading={busy}>
            Cambiar
          </Button>
        </div>
        {error && <Alert tone="danger">{error}</Alert>}
      </form>
    </Card>
  );
}
