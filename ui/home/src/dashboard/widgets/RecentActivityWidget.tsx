// The user's five newest notifications of this company.
import { useNavigate } from 'react-router-dom';
import {
  Activity,
  AtSign,
  CalendarDays,
  ChevronRight,
  FileText,
  MessageCircle,
  Video,
  type LucideIcon,
} from 'lucide-react';
import { timeAgo } from '@ui/foundation/src/format';
import { EmptyState } from '@ui/foundation/src/kit';
import { notificationPath, useNotifications } from '@ui/people/src';
import { WidgetCard } from './parts';

const KIND_ICONS: Record<string, LucideIcon> = {
  mention: AtSign,
  dm: MessageCircle,
  meeting_invite: Video,
  event_invite: CalendarDays,
  event_reminder: CalendarDays,
  file_shared: FileText,
};

export function RecentActivityWidget() {
  const { items, markRead } = useNotifications();
  const navigate = useNavigate();
  const shown = items.slice(0, 5);
  return (
    <WidgetCard testId="widget-activity" title="Actividad reciente" icon={<Activity size={18} />}>
      {shown.length === 0 ? (
        <EmptyState
          title="Sin actividad todavía"
          text="Aquí verás menciones, invitaciones y archivos compartidos contigo."
        />
      ) : (
        <ul className="m-0 flex list-none flex-col gap-1 p-0">
          {shown.map((n) => {
            const Icon = KIND_ICONS[n.kind] ?? Activity;
            return (
              <li key={n.id}>
                <button
                  type="button"
                  className="flex w-full items-center gap-3 rounded-xl p-2 text-left hover:bg-border/40"
                  onClick={() => {
                    // Not awaited: the notification shows as read once the backend says so.
                    void markRead(n.id);
                    navigate(notificationPath(n));
                  }}
                >
                  <span className="flex h-10 w-10 shrink-0 items-center justify-center rounded-xl bg-primary-soft text-primary">
                    <Icon size={18} />
                  </span>
                  <span className="min-w-0 flex-1">
                    <span className={`block truncate text-sm text-text ${n.read_at ? 'font-medium' : 'font-semibold'}`}>
                      {n.title}
                    </span>
                    <span className="block truncate text-[12px] text-muted">
                      {n.body ? `“${n.body}” · ` : ''}
                      {timeAgo(n.created_at)}
                    </span>
                  </span>
                  <ChevronRight size={16} className="text-muted" />
                </button>
              </li>
            );
          })}
        </ul>
      )}
    </WidgetCard>
  );
}
