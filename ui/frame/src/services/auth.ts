// Sign-in, recovery and the password of the signed-in user.
import { unwrap, type Backend } from '@ui/foundation/src/backend/service';

// Where the recovery mail's link leads: the application, through its deep-link handler.
export const RECOVERY_REDIRECT = 'kavix://auth-callback';

// On success the client announces the new session; the session provider takes it from there.
export async function signIn(client: Backend, email: string, password: string): Promise<void> {
  await unwrap(client.auth.signInWithPassword({ email: email.trim(), password }));
}

export async function requestPasswordRecovery(client: Backend, email: string): Promise<void> {
  await unwrap(client.auth.resetPasswordForEmail(email.trim(), { redirectTo: RECOVERY_REDIRECT }));
}

// A chosen password also clears the mark of a temporary one.
export async function setChosenPassword(client: Backend, password: string): Promise<void> {
  await unwrap(client.auth.updateUser({ password, data: { must_change_password: false } }));
}

// Asks for a fresh session, so that changed metadata reaches it; a failure leaves the current one.
export async function refreshSession(client: Backend): Promise<void> {
  await client.auth.refreshSession();
}
