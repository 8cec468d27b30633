// Conversations, their members and the procedures that make and change them.
import type { Backend } from '@ui/foundation/src/backend/service';
import { unwrap } from '@ui/foundation/src/backend/service';
import { toSummary } from '../logic/unread';
import type { Conversation, ConversationKind, ConversationMember, ConversationSummary, OrgUnit } from '../types';

// The user's conversations of the company (and the open channels not joined). A failed call raises:
// the screens show it as a failure, never as no conversations.
export async function loadConversations(client: Backend, orgId: string): Promise<ConversationSummary[]> {
  const data = await unwrap(client.rpc('my_conversations', { p_org: orgId }));
  return Array.isArray(data) ? (data as Record<string, unknown>[]).map(toSummary) : [];
}

// The conversation, or null when it does not exist or the row rules hide it; a failed call raises.
export async function loadConversation(client: Backend, id: string): Promise<Conversation | null> {
  const data = await unwrap(client.from('conversations').select('*').eq('id', id).maybeSingle());
  return (data as Conversation | null) ?? null;
}

export async function loadMembers(client: Backend, id: string): Promise<ConversationMember[]> {
  const data = await unwrap(
    client.from('conversation_members').select('user_id,role,last_read_at').eq('conversation_id', id),
  );
  return Array.isArray(data) ? (data as ConversationMember[]) : [];
}

// The answer is not looked at: the read marking is announced either way.
export async function markConversationRead(client: Backend, id: string): Promise<void> {
  try {
    await client.rpc('mark_conversation_read', { p_conv: id });
  } catch {
    /* next marking catches up */
  }
}

export async function setMuted(client: Backend, id: string, userId: string, muted: boolean): Promise<void> {
  await unwrap(client.from('conversation_members').update({ muted }).eq('conversation_id', id).eq('user_id', userId));
}

// Leaving, and a moderator taking someone out.
export async function removeMember(client: Backend, id: string, userId: string): Promise<void> {
  await unwrap(client.from('conversation_members').delete().eq('conversation_id', id).eq('user_id', userId));
}

export async function createConversation(
  client: Backend,
  args: {
    orgId: string;
    kind: Exclude<ConversationKind, 'dm'>;
    name: string | null;
    members: string[];
    unit?: string | null;
    topic?: string | null;
  },
): Promise<string> {
  const params: Record<string, unknown> = {
    p_org: args.orgId,
    p_kind: args.kind,
    p_name: args.name,
    p_members: args.members,
  };
  if (args.kind !== 'group') {
    params.p_unit = args.unit ?? null;
    params.p_topic = args.topic ?? null;
  }
  return String(await unwrap(client.rpc('create_conversation', params)));
}

export async function getOrCreateDm(client: Backend, orgId: string, other: string): Promise<string> {
  return String(await unwrap(client.rpc('get_or_create_dm', { p_org: orgId, p_other: other })));
}

export async function joinConversation(client: Backend, id: string): Promise<void> {
  await unwrap(client.rpc('join_conversation', { p_conv: id }));
}

export async function addConversationMembers(client: Backend, id: string, users: string[]): Promise<void> {
  await unwrap(client.rpc('add_conversation_members', { p_conv: id, p_users: users }));
}

export async function saveConversation(
  client: Backend,
  id: string,
  name: string | null,
  topic: string | null,
): Promise<void> {
  await unwrap(client.from('conversations').update({ name, topic }).eq('id', id));
}

export async function archiveConversation(client: Backend, id: string): Promise<void> {
  await unwrap(client.from('conversations').update({ is_archived: true }).eq('id', id));
}

export async function loadUnits(client: Backend, orgId: string): Promise<OrgUnit[]> {
  const { data, error } = await client
    .from('org_units')
    .select('*')
    .eq('org_id', orgId)
    .eq('is_archived', false)
    .order('name');
  if (error || !Array.isArray(data)) return [];
  return data as OrgUnit[];
}
