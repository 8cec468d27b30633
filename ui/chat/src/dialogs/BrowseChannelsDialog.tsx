// The dialog that lists the company's public channels to join.
import { useState } from 'react';
import { useNavigate } from 'react-router-dom';
import { Hash } from 'lucide-react';
import { useBackend } from '@ui/foundation/src/backend/BackendProvider';
import { friendlyError } from '@ui/foundation/src/backend/errors';
import { useFeedback } from '@ui/foundation/src/feedback';
import { Button, EmptyState, Input, Modal } from '@ui/foundation/src/kit';
import { joinConversation } from '../services/conversations';
import type { ConversationSummary } from '../types';

export function BrowseChannelsDialog({
  open,
  onClose,
  convs,
  onJoined,
}: {
  open: boolean;
  onClose: () => void;
  convs: readonly ConversationSummary[];
  onJoined: () => void;
}) {
  const client = useBackend();
  const navigate = useNavigate();
  const { toast } = useFeedback();
  const [search, setSearch] = useState('');
  const q = search.toLowerCase();
  const rows = convs.filter(
    (c) => !c.is_member && (c.kind === 'public' || c.kind === 'department') && (c.name ?? '').includes(q),
  );

  const join = async (id: string) => {
    try {
      await joinConversation(client, id);
    } catch (e) {
      toast(friendlyError(e), 'danger');
      return;
    }
    onJoined();
    onClose();
    navigate(`/chat/${id}`);
  };

  return (
    <Modal open={open} onClose={onClose} title="Explorar canales" width={520}>
      <Input
        value={search}
        placeholder="Buscar canales"
        aria-label="Buscar canales"
        onChange={(e) => setSearch(e.target.value)}
      />
      {rows.length === 0 ? (
        <EmptyState className="mt-4" title="No hay más canales disponibles" />
      ) : (
        <ul className="mt-3 divide-y divide-border">
          {rows.map((c) => (
            <li key={c.id} className="flex items-center gap-3 py-2">
              <Hash size={16} className="text-muted" aria-hidden />
              <span className="min-w-0 flex-1">
                <span className="block text-sm font-medium">{c.name}</span>
                {c.topic && <span className="block truncate text-[12px] text-muted">{c.topic}</span>}
              </span>
              <Button
                size="sm"
                variant="soft"
                onClick={() => {
                  void join(c.id);
                }}
              >
                Unirme
              </Button>
            </li>
          ))}
        </ul>
      )}
    </Modal>
  );
}
