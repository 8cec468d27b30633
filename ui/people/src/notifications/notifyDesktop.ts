// A desktop notification for a new notification, while the window does not have the focus: through
// the shell's notification service inside the shell, through the page's own notifications elsewhere.
// A refused permission or a failure means no notification, without a message.
import { isDesktopShell } from '@ui/foundation/src/platform';
import { hostNotify } from '../services/host';

async function pageNotify(title: string, body: string | null): Promise<void> {
  if (typeof Notification === 'undefined') return;
  let permission = Notification.permission;
  if (permission !== 'granted') {
    if (permission === 'denied') return;
    permission = await Notification.requestPermission();
    if (permission !== 'granted') return;
  }
  new Notification(title, body == null ? {} : { body });
}

export async function notifyDesktop(title: string, body: string | null): Promise<void> {
  if (typeof document !== 'undefined' && document.hasFocus()) return;
  try {
    if (isDesktopShell()) await hostNotify(title, body);
    else await pageNotify(title, body);
  } catch {
    // Dropped.
  }
}
