// The icon of a conversation: the kind's symbol, or the other person's avatar.
import { Hash, Lock, Users } from 'lucide-react';
import { UserAvatar } from '@ui/people/src';
import type { ConversationSummary } from '../types';

export function KindIcon({ kind, size = 16 }: { kind: ConversationSummary['kind']; size?: number }) {
  if (kind === 'private') return <Lock size={size} aria-hidden />;
  if (kind === 'group') return <Users size={size} aria-hidden />;
  return <Hash size={size} aria-hidden />;
}

export function ConversationIcon({ conv }: { conv: Pick<ConversationSummary, 'kind' | 'other_user_id'> }) {
  if (conv.kind === 'dm') return <UserAvatar id={conv.other_user_id} size={24} showPresence />;
  return (
    <span className="flex h-6 w-6 items-center justify-center text-muted">
      <KindIcon kind={conv.kind} />
    </span>
  );
}
