// What the links of the `kavix:` scheme ask of the backend.
import { unwrap, type Backend } from '@ui/foundation/src/backend/service';

// Trades the code of a recovery link for a session (PKCE: the verifier kept since the request).
export async function exchangeLinkCode(client: Backend, code: string): Promise<void> {
  await unwrap(client.auth.exchangeCodeForSession(code));
}

// Joins the company of an invitation link; gives that company's id.
export async function acceptInvitationLink(client: Backend, token: string): Promise<string> {
  return unwrap(client.rpc('accept_invitation', { p_token: token })) as Promise<string>;
}

// Joins the meeting of a meeting link; gives the meeting's id.
export async function joinMeetingByCode(client: Backend, code: string): Promise<string> {
  return unwrap(client.rpc('join_meeting_by_code', { p_code: code })) as Promise<string>;
}

// The company of a meeting the user may read; null when it cannot be read.
export async function meetingCompany(client: Backend, meetingId: string): Promise<string | null> {
  const { data, error } = await client.from('meetings').select('org_id').eq('id', meetingId).maybeSingle();
  return error || !data ? null : (data as { org_id: string }).org_id;
}

// Calls `onRecovery` whenever the client announces a password recovery, until stopped.
export function watchPasswordRecovery(client: Backend, onRecovery: () => void): () => void {
  const { data } = client.auth.onAuthStateChange((event) => {
    if (event === 'PASSWORD_RECOVERY') onRecovery();
  });
  return () => data.subscription.unsubscribe();
}
