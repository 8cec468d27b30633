// The palette's reads. Row rules decide what comes back: channels the user may not read and other
// people's direct conversations never do, nor their messages.
import { unwrap, type Backend } from '@ui/foundation/src/backend/service';
import { MAX_CONVERSATIONS, MAX_MESSAGES, type FoundConversation, type FoundMessage } from '../search/results';

// `query` is already free of the filter syntax's characters (`backendQuery`).
export async function searchConversations(client: Backend, orgId: string, query: string): Promise<FoundConversation[]> {
  const rows = await unwrap(
    client
      .from('conversations')
      .select('id,name,kind')
      .eq('org_id', orgId)
      .in('kind', ['public', 'private', 'department', 'group'])
      .ilike('name', `%${query}%`)
      .limit(MAX_CONVERSATIONS),
  );
  return (rows ?? []) as FoundConversation[];
}

export async function searchMessages(client: Backend, orgId: string, query: string): Promise<FoundMessage[]> {
  const rows = await unwrap(
    client
      .from('messages')
      .select('id,body,created_at,conversation_id,conversation:conversations(name,kind)')
      .eq('org_id', orgId)
      .is('deleted_at', null)
      .textSearch('search', query, { type: 'websearch', config: 'spanish' })
      .order('created_at', { ascending: false })
      .limit(MAX_MESSAGES),
  );
  return (rows ?? []) as unknown as FoundMessage[];
}
