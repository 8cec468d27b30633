// What every service function shares: the client's type and the step from an answer to its data.
import type { SupabaseClient } from '@supabase/supabase-js';

export type Backend = SupabaseClient;

// The data of an answer (nothing for an answer without data, such as signing out); a refusal in
// the answer is thrown as it came (its message is what `friendlyError` translates).
type DataOf<A> = A extends { data: infer D } ? D : undefined;
export async function unwrap<A extends { error: unknown }>(answer: PromiseLike<A>): Promise<DataOf<A>> {
  const got = await answer;
  if (got.error) throw got.error;
  return (got as { data?: unknown }).data as DataOf<A>;
}
