// The page that sets a new password, after a recovery link or when the account requires it.
import { useState, type FormEvent } from 'react';
import { useNavigate } from 'react-router-dom';
import { Alert, Button, Field, Input } from '@ui/foundation/src/kit';
import { useBackend } from '@ui/foundation/src/backend/BackendProvider';
import { setChosenPassword } from '../services/auth';
import { AuthLayout } from './AuthLayout';
import { checkPasswordRule } from '@ui/foundation/src/forms/passwordRule';
import { useFormAction } from '@ui/foundation/src/forms/useFormAction';

interface Props {
  onDone: () => void;
  forced?: boolean;
}

export function NewPasswordPage({ onDone, forced = false }: Props) {
  const client = useBackend();
  const navigate = useNavigate();
  const [password, setPassword] = useState('');
  const { error, setError, busy, run } = useFormAction();

  async function submit(event: FormEvent) {
    event.preventDefault();
    const rule = checkPasswordRule(password);
    if (rule) {
      setError(rule);
      return;
    }
    const saved = await run(() => setChosenPassword(client, password));
    if (!saved) return;
    onDone();
    navigate('/');
  }

  return (
    <AuthLayout
      title="Nueva contraseña"
      subtitle={forced ? 'Tu cuenta tiene una contraseña temporal. Elige una propia para continuar.' : undefined}
    >
      <form onSubmit={submit} className="flex flex-col gap-4" noValidate>
        {error && <Alert tone="danger">{error}</Alert>}
        <Field label="Contraseña" hint="Mínimo 10 caracteres, con mayúsculas, minúsculas y números.">
          <Input
            type="password"
            autoFocus
            autoComplete="new-password"
            value={password}
            onChange={(e) => setPassword(e.target.value)}
          />
        </Field>
        <Button type="submit" size="lg" loading={busy} className="w-full">
          Guardar contraseña
        </Button>
      </form>
    </AuthLayout>
  );
}
