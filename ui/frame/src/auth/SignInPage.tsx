// The sign-in page: e-mail and password.
import { useState, type FormEvent } from 'react';
import { Link } from 'react-router-dom';
import { Alert, Button, Field, Input } from '@ui/foundation/src/kit';
import { useBackend } from '@ui/foundation/src/backend/BackendProvider';
import { signIn } from '../services/auth';
import { AuthLayout } from './AuthLayout';
import { useFormAction } from '@ui/foundation/src/forms/useFormAction';

export function SignInPage() {
  const client = useBackend();
  const [email, setEmail] = useState('');
  const [password, setPassword] = useState('');
  const { error, busy, run } = useFormAction();

  // On success the session provider hears of the sign-in and the gate replaces this page.
  async function submit(event: FormEvent) {
    event.preventDefault();
    await run(() => signIn(client, email, password));
  }

  return (
    <AuthLayout title="Inicia sesión" subtitle="Accede a tu espacio de trabajo.">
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
        <Field label="Contraseña">
          <Input
            type="password"
            required
            autoComplete="current-password"
            value={password}
            onChange={(e) => setPassword(e.target.value)}
          />
        </Field>
        <div className="-mt-1 text-right">
          <Link to="/recuperar" className="text-[13px] font-medium text-primary hover:underline">
            ¿Olvidaste tu contraseña?
          </Link>
        </div>
        <Button type="submit" size="lg" loading={busy} className="w-full">
          Iniciar sesión
        </Button>
      </form>
      <p className="mt-6 text-center text-[13px] text-muted">
        ¿No tienes cuenta? Pídela al administrador de KAVIX de tu empresa.
      </p>
    </AuthLayout>
  );
}
