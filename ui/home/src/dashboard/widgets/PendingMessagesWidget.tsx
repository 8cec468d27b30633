// The user's conversations with unread messages (the first six), muted ones included.
import { useNavigate } from 'react-router-dom';
import { MessageCircle } from 'lucide-react';
import { useBackend } from '@ui/foundation/src/backend/BackendProvider';
import { useOrg } from '@ui/frame/src/session/SessionProvider';
import { loadConversations, type ConversationSummary } from '@ui/chat/src';
import { loadNames } from '../../services/dashboard';
import { QuietText, SkeletonRows, WidgetCard } from './parts';
import { useWidgetData } from './useWidgetData';
import type { Backend } from '@ui/foundation/src/backend/service';

interface Pending {
  conversation: ConversationSummary;
  name: string;
}

export function pendingName(c: ConversationSummary, names: ReadonlyMap<string, string>): string {
  if (c.kind === 'dm') return (c.other_user_id && names.get(c.other_user_id)) || 'Mensaje directo';
  if (c.kind === 'group') return c.name || 'Grupo';
  return `#${c.name ?? ''}`;
}

async function loadPending(client: Backend, orgId: string): Promise<Pending[]> {
  const unread = (await loadConversations(client, orgId))
    .filter((c) => c.is_member && Number(c.unread) > 0)
    .slice(0, 6);
  const partners = [...new Set(unread.flatMap((c) => (c.other_user_id ? [c.other_user_id] : [])))];
  const names = await loadNames(client, partners).catch(() => new Map<string, string>());
  return unread.map((c) => ({ conversation: c, name: pendingName(c, names) }));
}

export function PendingMessagesWidget() {
  const client = useBackend();
  const { org } = useOrg();
  const navigate = useNavigate();
  const { data, loading } = useWidgetData(() => loadPending(client, org.id), [], [client, org.id]);
  return (
    <WidgetCard
      testId="widget-messages"
      title="Mensajes pendientes"
      icon={<MessageCircle size={18} />}
      link={{ to: '/chat', label: 'Ir al chat' }}
    >
      {loading ? (
        <SkeletonRows height={40} />
      ) : data.length === 0 ? (
        <QuietText>Estás al día. 🎉</QuietText>
      ) : (
        <ul className="m-0 flex list-none flex-col gap-1 p-0">
          {data.map(({ conversation: c, name }) => (
            <li key={c.id}>
              <button
                type="button"
                className="flex w-full items-center gap-3 rounded-xl p-2 text-left hover:bg-border/40"
                onClick={() => navigate(`/chat/${c.id}`)}
              >
                <span className="min-w-0 flex-1 truncate text-sm font-medium text-text">{name}</span>
                <span className="min-w-6 rounded-full bg-primary px-2 py-0.5 text-center text-[11px] font-bold text-white">
                  {Number(c.unread)}
                </span>
              </button>
            </li>
          ))}
        </ul>
      )}
    </WidgetCard>
  );
}
