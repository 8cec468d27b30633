// The route a notification leads to.
import type { Notification } from '../types';

// The route of the application a notification leads to; the first key of its link that applies wins.
export function notificationPath(notification: Pick<Notification, 'link'>): string {
  const link = notification.link ?? {};
  if (link.conversation_id) {
    return `/chat/${link.conversation_id}${link.message_id ? `?m=${link.message_id}` : ''}`;
  }
  if (link.meeting_id) return `/reuniones/${link.meeting_id}`;
  if (link.event_id) return `/calendario?evento=${link.event_id}`;
  if (link.file_id) return '/archivos?espacio=compartidos';
  if (link.support_ticket) return `/admin/soporte/${link.support_ticket}`;
  if (link.admin === 'support' && link.ticket_id) return `/superadmin/soporte/${link.ticket_id}`;
  if (link.admin === 'requests') return '/superadmin/solicitudes';
  if (link.admin) return '/superadmin/resumen';
  return '/';
}
