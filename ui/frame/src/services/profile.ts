// The user menu's writes to the user's own profile.
import { unwrap, type Backend } from '@ui/foundation/src/backend/service';
import type { Appearance, PresenceChoice } from '../session/types';

export async function savePresence(client: Backend, userId: string, presence: PresenceChoice): Promise<void> {
  await unwrap(client.from('profiles').update({ presence }).eq('id', userId));
}

export async function saveAppearance(client: Backend, userId: string, appearance: Appearance): Promise<void> {
  await unwrap(client.from('profiles').update({ appearance }).eq('id', userId));
}
