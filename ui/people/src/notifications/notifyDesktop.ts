// A desktop notification for a new notification, while the window does not have the focus, through
// the shell's notification service. Outside the shell nothing is shown or asked (the bell is enough
// there). A refused permission or a failure means no notification, without a message.
import { isDesktopShell } from '@ui/foundation/src/platform';
import { hostNotify } from '../services/host';

export async function notifyDesktop(title: string, body: string | null): Promise<void> {
  if (!isDesktopShell()) return;
  if (typeof document !== 'undefined' && document.hasFocus()) return;
  try {
    await hostNotify(title, body);
  } catch {
    // The shell could not show it: the notification is still in the bell, so nothing is lost.
  }
}
