// The chat screen: the sidebar of conversations and the open conversation.
import { useCallback, useMemo, useState } from 'react';
import { Route, Routes } from 'react-router-dom';
import { Compass, MessageSquare, MessageSquarePlus, Plus } from 'lucide-react';
import { useBackend } from '@ui/foundation/src/backend/BackendProvider';
import { EmptyState, IconButton } from '@ui/foundation/src/kit';
import { useOrg } from '@ui/frame/src/session/SessionProvider';
import { usePeople } from '@ui/people/src';
import { ConversationSection } from './components/ConversationSection';
import { LoadFailure } from './components/LoadFailure';
import { ConversationView } from './ConversationView';
import { ChatDialogs, type ChatDialog } from './dialogs/ChatDialogs';
import { sidebarLists } from './logic/unread';
import { useConversationList } from './useConversationList';

export function ChatPage() {
  const client = useBackend();
  const { org } = useOrg();
  const { byId } = usePeople();
  const { rows, failure, reload } = useConversationList(client, org.id);
  const [dialog, setDialog] = useState<ChatDialog>(null);

  const lists = useMemo(() => sidebarLists(rows ?? []), [rows]);
  const onChanged = useCallback(() => {
    void reload();
  }, [reload]);

  return (
    <div className="flex h-full min-h-0">
      <aside className="flex w-[300px] shrink-0 flex-col overflow-y-auto border-r border-border bg-surface py-3">
        <div className="flex items-center justify-between px-3">
          <h2 className="text-lg font-semibold">Chat</h2>
          <div className="flex gap-1">
            <IconButton label="Nuevo mensaje" onClick={() => setDialog('message')}>
              <MessageSquarePlus size={18} />
            </IconButton>
            <IconButton label="Nuevo canal" onClick={() => setDialog('channel')}>
              <Plus size={18} />
            </IconButton>
          </div>
        </div>
        {failure !== null && rows === null ? (
          <LoadFailure
            className="mt-4"
            title="No se pudieron cargar las conversaciones"
            error={failure}
            onRetry={() => void reload()}
          />
        ) : rows === null ? (
          <div className="mt-4 space-y-2 px-3" aria-label="Cargando conversaciones">
            {[0, 1, 2, 3, 4].map((i) => (
              <div key={i} className="h-7 animate-kavix-pulse rounded-lg bg-surface-2" />
            ))}
          </div>
        ) : (
          <>
            <ConversationSection
              title="Canales"
              rows={lists.channels}
              people={byId}
              action={
                lists.browsable > 0 ? (
                  <button
                    type="button"
                    className="flex items-center gap-1 text-[12px] text-primary hover:underline"
                    onClick={() => setDialog('browse')}
                  >
                    <Compass size={13} aria-hidden />
                    Explorar ({lists.browsable})
                  </button>
                ) : undefined
              }
            />
            <ConversationSection
              title="Mensajes directos y grupos"
              rows={lists.direct}
              people={byId}
              action={
                <button
                  type="button"
                  className="text-[12px] text-primary hover:underline"
                  onClick={() => setDialog('message')}
                >
                  Nuevo
                </button>
              }
            />
          </>
        )}
      </aside>
      <div className="flex min-w-0 flex-1 flex-col">
        <Routes>
          <Route
            index
            element={
              <EmptyState
                className="m-auto"
                icon={<MessageSquare size={28} />}
                title="Elige una conversación"
                text="O empieza una nueva con un compañero, un grupo o un canal."
              />
            }
          />
          <Route path=":id" element={<ConversationView convs={rows ?? []} onChanged={onChanged} />} />
        </Routes>
      </div>
      <ChatDialogs open={dialog} onClose={() => setDialog(null)} convs={rows ?? []} onChanged={onChanged} />
    </div>
  );
}
