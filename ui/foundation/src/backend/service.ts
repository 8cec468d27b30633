// What every service function shares: the client's type and the step from an answer to its data.
import type { SupabaseClient } from '@supabase/supabase-js';

export type Backend = SupabaseClient;

// The data of an answer; a refusal in the answer is thrown as it came (its message is what
// `friendlyError` translates).
export async function unwrap<A extends { data: unknown; error: unknown }>(answer: PromiseLike<A>): Promise<A['data']> {
  const { data, error } = await answer;
  if (error) throw error;
  return data;
}
