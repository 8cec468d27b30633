// What the desktop shell tells the people screens: seconds without input, and system notifications
// (whose host module is loaded on first use). Outside the shell nothing here is called.
import { invoke } from '@ui/foundation/src/host/invoke';

export async function hostIdleSeconds(): Promise<number | null> {
  try {
    const answer = await invoke<unknown>('system_idle_seconds');
    return typeof answer === 'number' && Number.isFinite(answer) ? answer : null;
  } catch {
    return null;
  }
}

// Shows a system notification when the host permits it, asking first when it does not yet.
export async function hostNotify(title: string, body: string | null): Promise<void> {
  const host = await import('@ui/foundation/src/host/notification');
  if (!(await host.isPermissionGranted())) {
    if ((await host.requestPermission()) !== 'granted') return;
  }
  await host.sendNotification(body == null ? { title } : { title, body });
}
