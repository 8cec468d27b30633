// Mentions while typing (the query after an at-sign and the people offered) and when sending.
import type { DirectoryPerson } from '@ui/people/src';
import type { ConversationKind } from '../types';

export const MAX_MENTION_QUERY = 30;
export const MAX_CANDIDATES = 6;

// The query being typed: an at-sign at the start or after whitespace, then up to 30 letters,
// digits or spaces, up to the caret. Null when no mention is being typed.
const QUERY = /(?:^|\s)@([\p{L}\p{N} ]{0,30})$/u;

export function mentionQuery(beforeCaret: string): string | null {
  const m = QUERY.exec(beforeCaret);
  return m ? (m[1] ?? '') : null;
}

type Person = Pick<DirectoryPerson, 'id' | 'full_name' | 'status'>;

// Channels open to the company offer everyone; the other kinds only their members.
export function mentionCandidates<P extends Person>(
  query: string | null,
  people: readonly P[],
  opts: {
    kind: ConversationKind;
    memberIds: readonly string[];
    selfId: string | null;
  },
): P[] {
  if (query === null) return [];
  const open = opts.kind === 'public' || opts.kind === 'department';
  const members = new Set(opts.memberIds);
  const q = query.toLowerCase();
  return people
    .filter(
      (p) =>
        (open || members.has(p.id)) &&
        p.status === 'active' &&
        p.id !== opts.selfId &&
        p.full_name.toLowerCase().includes(q),
    )
    .slice(0, MAX_CANDIDATES);
}

// The text before the caret with its final at-sign and query replaced by the chosen name.
export function insertMention(beforeCaret: string, fullName: string): string {
  const at = beforeCaret.lastIndexOf('@');
  return `${beforeCaret.slice(0, at)}@${fullName} `;
}

// The remembered people still named after an at-sign in the text that goes out.
export function sentMentions(
  text: string,
  remembered: Iterable<string>,
  names: ReadonlyMap<string, Pick<DirectoryPerson, 'full_name'>>,
): string[] {
  const out: string[] = [];
  for (const id of remembered) {
    const name = names.get(id)?.full_name;
    if (name && text.includes(`@${name}`)) out.push(id);
  }
  return out;
}
