// The title bar's notification bell and its panel.
import { useState } from 'react';
import { useNavigate } from 'react-router-dom';
import { Bell, X } from 'lucide-react';
import { IconButton } from '@ui/foundation/src/kit';
import { timeAgo } from '@ui/foundation/src/format';
import { Popover } from '@ui/frame/src/layout/Popover';
import type { Notification } from '../types';
import { notificationPath } from './notificationPath';
import { useNotifications } from './NotificationsProvider';

function Item({ item, onOpen, onRemove }: { item: Notification; onOpen: () => void; onRemove: () => void }) {
  const unread = !item.read_at;
  return (
    <li
      className={`group relative border-b border-border last:border-b-0 ${unread ? 'bg-primary-soft/60' : ''}`}
      data-unread={unread ? '' : undefined}
    >
      <button type="button" onClick={onOpen} className="block w-full px-4 py-3 pr-10 text-left hover:bg-surface-2">
        <span className="flex items-center gap-2 text-sm font-semibold text-text">
          {unread && <span aria-hidden className="h-2 w-2 shrink-0 rounded-full bg-primary" />}
          <span className="min-w-0 truncate">{item.title}</span>
        </span>
        {item.body && <span className="mt-0.5 line-clamp-2 block text-xs text-muted">{item.body}</span>}
        <span className="mt-1 block text-[11px] text-muted">{timeAgo(item.created_at)}</span>
      </button>
      <span className="absolute top-2 right-2 opacity-0 group-hover:opacity-100 focus-within:opacity-100">
        <IconButton label="Eliminar notificación" onClick={onRemove} className="h-7 w-7">
          <X size={14} />
        </IconButton>
      </span>
    </li>
  );
}

// The bell of the title bar: the unread dot, and the newest notifications in a panel.
export function NotificationBell() {
  const { items, unread, markRead, remove } = useNotifications();
  const [open, setOpen] = useState(false);
  const navigate = useNavigate();
  const openItem = (item: Notification) => {
    void markRead(item.id);
    setOpen(false);
    navigate(notificationPath(item));
  };
  return (
    <div className="relative">
      <IconButton
        label="Notificaciones"
        badge={unread > 0}
        aria-expanded={open}
        data-unread={unread}
        onClick={() => setOpen((o) => !o)}
        className="text-white/80 hover:bg-white/10 hover:text-white"
      >
        <Bell size={18} />
      </IconButton>
      <Popover
        open={open}
        onClose={() => setOpen(false)}
        label="Notificaciones"
        className="right-0 w-[380px] overflow-hidden"
      >
        <div className="flex items-center justify-between border-b border-border px-4 py-3">
          <h2 className="text-sm font-semibold">Notificaciones</h2>
          {unread > 0 && (
            <button
              type="button"
              onClick={() => void markRead()}
              className="text-xs font-medium text-primary hover:underline"
            >
              Marcar todo como leído
            </button>
          )}
        </div>
        <div className="max-h-[420px] overflow-y-auto">
          {items.length === 0 ? (
            <p className="px-4 py-8 text-center text-sm text-muted">No tienes notificaciones.</p>
          ) : (
            <ul>
              {items.map((item) => (
                <Item key={item.id} item={item} onOpen={() => openItem(item)} onRemove={() => void remove(item.id)} />
              ))}
            </ul>
          )}
        </div>
      </Popover>
    </div>
  );
}
