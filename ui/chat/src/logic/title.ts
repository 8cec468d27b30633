// How a conversation is named wherever it is shown.
import type { DirectoryPerson } from '@ui/people/src';
import type { ConversationSummary } from '../types';

type Directory = ReadonlyMap<string, Pick<DirectoryPerson, 'full_name'>>;

export function conversationTitle(
  conv: Pick<ConversationSummary, 'kind' | 'name' | 'other_user_id'>,
  people: Directory,
  memberNames: readonly string[] = [],
): string {
  if (conv.kind === 'dm') {
    const other = conv.other_user_id ? people.get(conv.other_user_id) : undefined;
    return other?.full_name || 'Mensaje directo';
  }
  if (conv.kind === 'group') {
    if (conv.name) return conv.name;
    const joined = memberNames.join(', ');
    return joined || 'Grupo';
  }
  return conv.name ?? '';
}

// The first word of a full name ("Ana" of "Ana María Soto").
export function firstWord(name: string): string {
  return name.trim().split(/\s+/)[0] ?? '';
}
