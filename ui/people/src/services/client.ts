// The backend client as the people services use it: the shared client of the interface, or a test's
// small stand-in with the same calls.
import type { SupabaseClient } from '@supabase/supabase-js';

export type Client = SupabaseClient;

// Private channels carry the user's token in their join; the realtime client must hold it first, or
// the join is judged as anonymous and refused.
export async function authorizeRealtime(client: Client): Promise<void> {
  try {
    await client.realtime.setAuth();
  } catch {
    // The join then fails and is retried by the channel; nothing to tell the user.
  }
}
