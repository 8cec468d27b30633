// The search palette's results: people from the loaded directory, conversations and messages as the
// backend answered them (it gives only what the user may read), in one ranked list.
import { shortStamp } from '@ui/foundation/src/format';

export const MIN_QUERY = 2;
export const SEARCH_DELAY_MS = 220;
export const MAX_PEOPLE = 6;
export const MAX_CONVERSATIONS = 6;
export const MAX_MESSAGES = 8;
export const TITLE_CHARS = 120;

export type ResultKind = 'person' | 'conversation' | 'message';

export interface SearchResult {
  key: string;
  kind: ResultKind;
  title: string;
  subtitle: string | null;
  // A person opens the person dialog; the others go to a path.
  userId?: string;
  path?: string;
  icon?: 'lock' | 'hash' | 'message';
}

export interface SearchPerson {
  id: string;
  full_name: string;
  email: string;
  job_title: string | null;
  status: string;
}

export interface FoundConversation {
  id: string;
  name: string | null;
  kind: string;
}

export interface FoundMessage {
  id: string;
  body: string | null;
  created_at: string;
  conversation_id: string;
  conversation: { name: string | null; kind: string } | null;
}

export const GROUP_LABELS: Record<ResultKind, string> = {
  person: 'Personas',
  conversation: 'Conversaciones',
  message: 'Mensajes',
};

// Lower case, without the accents: "José" folds like "jose".
export function foldText(text: string): string {
  return text
    .toLowerCase()
    .normalize('NFD')
    .replace(/[\u0300-\u036f]/g, '');
}

// The query as the backend's filters take it: "%", ",", "(" and ")" would break the filter syntax.
export function backendQuery(trimmed: string): string {
  return trimmed.replace(/[%,()]/g, ' ');
}

export function matchPeople(people: readonly SearchPerson[], trimmed: string, selfId: string | null): SearchResult[] {
  const q = foldText(trimmed);
  return people
    .filter((p) => p.status === 'active' && foldText([p.full_name, p.email, p.job_title ?? ''].join(' ')).includes(q))
    .slice(0, MAX_PEOPLE)
    .map((p) => ({
      key: `p${p.id}`,
      kind: 'person',
      title: p.id === selfId ? `${p.full_name} (tú)` : p.full_name,
      subtitle: p.job_title || p.email,
      userId: p.id,
    }));
}

const CONVERSATION_KINDS: Record<string, string> = {
  private: 'Canal privado',
  department: 'Canal de departamento',
  group: 'Grupo',
};

export function conversationResult(c: FoundConversation): SearchResult {
  return {
    key: `c${c.id}`,
    kind: 'conversation',
    title: c.kind === 'group' ? (c.name ?? '') : `#${c.name ?? ''}`,
    subtitle: CONVERSATION_KINDS[c.kind] ?? 'Canal público',
    icon: c.kind === 'private' ? 'lock' : 'hash',
    path: `/chat/${c.id}`,
  };
}

export function messageResult(m: FoundMessage): SearchResult {
  const name = m.conversation?.name;
  return {
    key: `m${m.id}`,
    kind: 'message',
    title: (m.body ?? '').slice(0, TITLE_CHARS),
    subtitle: `${name ? `#${name}` : 'Mensaje directo'} · ${shortStamp(m.created_at)}`,
    icon: 'message',
    path: `/chat/${m.conversation_id}?m=${m.id}`,
  };
}

// People, then conversations, then messages.
export function rankResults(
  people: readonly SearchResult[],
  conversations: readonly FoundConversation[],
  messages: readonly FoundMessage[],
): SearchResult[] {
  return [
    ...people,
    ...conversations.slice(0, MAX_CONVERSATIONS).map(conversationResult),
    ...messages.slice(0, MAX_MESSAGES).map(messageResult),
  ];
}

// The highlight after an arrow key: it stays within the results.
export function moveHighlight(current: number, key: 'ArrowDown' | 'ArrowUp', count: number): number {
  if (count === 0) return 0;
  return key === 'ArrowDown' ? Math.min(current + 1, count - 1) : Math.max(current - 1, 0);
}
