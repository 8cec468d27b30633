import { invoke } from './invoke';

export interface NotificationOptions {
  title: string;
  body?: string;
}

export async function isPermissionGranted(): Promise<boolean> {
  return (await invoke<boolean>('plugin:notification|is_permission_granted')) === true;
}

export async function requestPermission(): Promise<NotificationPermission> {
  const answer = await invoke<string>('plugin:notification|request_permission');
  if (answer === 'granted' || answer === 'denied') return answer;
  return 'default';
}

export async function sendNotification(options: NotificationOptions | string): Promise<void> {
  const opts = typeof options === 'string' ? { title: options } : options;
  await invoke<null>('plugin:notification|notify', { options: opts });
}
