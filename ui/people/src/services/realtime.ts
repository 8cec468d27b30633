// What the people services share about realtime.
import type { Backend } from '@ui/foundation/src/backend/service';

// Private channels carry the user's token in their join; the realtime client must hold it first, or
// the join is judged as anonymous and refused.
export async function authorizeRealtime(client: Backend): Promise<void> {
  try {
    await client.realtime.setAuth();
  } catch {
    // The join then fails and is retried by the channel; nothing to tell the user.
  }
}
