// The page that sends a password recovery link to an e-mail address.
import { useState, type FormEvent } from 'react';
import { Link } from 'react-router-dom';
import { Alert, Button, Field, Input } from '@ui/foundation/src/kit';
import { useBackend } from '@ui/foundation/src/backend/BackendProvider';
import { requestPasswordRecovery } from '../services/auth';
import { AuthLayout } from './AuthLayout';
import { useFormAction } from '@ui/foundation/src/forms/useFormAction';

export function RecoverPasswordPage() {
  const client = useBackend();
  const [email, setEmail] = useState('');
  const { error, busy, run } = useFormAction();
  const [sentTo, setSentTo] = useState<string | null>(null);

  async function submit(event: FormEvent) {
    event.preventDefault();
    const sent = await run(() => requestPasswordRecovery(client, email));
    if (sent) setSentTo(email);
  }

  return (
    <AuthLayout title="Recupera tu contraseña" subtitle="Te enviaremos un enlace para crear una nueva.">
      {sentTo !== null ? (
        <Alert tone="info">Si existe una cuenta con {sentTo}, recibirás un correo en unos minutos.</Alert>
      ) : (
        <form onSubmit={submit} className="flex flex-col gap-4">
          {error && <Alert tone="danger">{error}</Alert>}
          <Field label="Correo electrónico">
            <Input
              type="email"
              required
              autoFocus
              autoComplete="email"
              value={email}
              onChange={(e) => setEmail(e.target.value)}
            />
          </Field>
          <Button type="submit" size="lg" loading={busy} className="w-full">
            Enviar enlace
          </Button>
        </form>
      )}
      <div className="mt-6 text-center">
        <Link to="/" className="text-[13px] font-medium text-primary hover:underline">
          Volver
        </Link>
      </div>
    </AuthLayout>
  );
}
