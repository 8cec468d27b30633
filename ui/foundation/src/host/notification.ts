// Desktop notifications through the shell; in a browser nothing is shown or asked.
import { isDesktopShell, invoke } from './invoke';

// System notifications exist only inside the shell; in a browser nothing is shown or asked.

export interface NotificationOptions {
  title: string;
  body?: string;
}

export async function isPermissionGranted(): Promise<boolean> {
  if (!isDesktopShell()) return false;
  return (await invoke<boolean>('plugin:notification|is_permission_granted')) === true;
}

export async function requestPermission(): Promise<NotificationPermission> {
  if (!isDesktopShell()) return 'denied';
  const answer = await invoke<string>('plugin:notification|request_permission');
  if (answer === 'granted' || answer === 'denied') return answer;
  return 'default';
}

export async function sendNotification(options: NotificationOptions | string): Promise<void> {
  if (!isDesktopShell()) return;
  const opts = typeof options === 'string' ? { title: options } : options;
  await invoke<null>('plugin:notification|notify', { options: opts });
}
