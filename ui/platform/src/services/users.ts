// Accounts and platform administrators.
import { FunctionsHttpError } from '@supabase/supabase-js';
import { unwrap, type Backend } from '@ui/foundation/src/backend/service';
import type { CreatedAccount, PlatformAdmin, PlatformUser } from '../types';

export interface NewAccount {
  full_name: string;
  email: string;
  org_id?: string;
  role_id?: string;
}

export const CREATE_FALLBACK = 'No se pudo crear la cuenta. Revisa tu conexión.';

// The function's own refusal text when it gave one, else the fallback sentence.
export async function createAccount(client: Backend, body: NewAccount): Promise<CreatedAccount> {
  const { data, error } = await client.functions.invoke('platform-create-user', { body });
  if (error) {
    let text: string | null = null;
    if (error instanceof FunctionsHttpError) {
      const answer: unknown = await (error.context as Response).json().catch(() => null);
      const said = (answer as { error?: unknown } | null)?.error;
      if (typeof said === 'string' && said) text = said;
    }
    throw new Error(text ?? CREATE_FALLBACK);
  }
  const account = data as CreatedAccount | null;
  if (!account || typeof account.temp_password !== 'string') throw new Error(CREATE_FALLBACK);
  return account;
}

export async function searchUsers(client: Backend, search: string): Promise<PlatformUser[]> {
  return ((await unwrap(client.rpc('platform_users', { p_search: search }))) as PlatformUser[] | null) ?? [];
}

export async function revokeUserSessions(client: Backend, user: string): Promise<number> {
  return Number(await unwrap(client.rpc('platform_revoke_user_sessions', { p_user: user })));
}

export async function listAdmins(client: Backend): Promise<PlatformAdmin[]> {
  return ((await unwrap(client.rpc('platform_admin_list'))) as PlatformAdmin[] | null) ?? [];
}

export async function addAdmin(client: Backend, email: string): Promise<void> {
  await unwrap(client.rpc('platform_add_admin', { p_email: email }));
}

export async function removeAdmin(client: Backend, user: string): Promise<void> {
  await unwrap(client.rpc('platform_remove_admin', { p_user: user }));
}
