// Events that the shell emits to the page (`deep-link://new-url`, `window://close-requested`).
import { host, invoke } from './invoke';
import type { HostEvent } from './bridge';

export type UnlistenFn = () => Promise<void>;

export async function listen<T>(event: string, fn: (event: HostEvent<T>) => void): Promise<UnlistenFn> {
  const bridge = host();
  if (!bridge) return async () => {};
  const handler = bridge.callback((e) => fn(e as HostEvent<T>));
  let eventId: number;
  try {
    eventId = await invoke<number>('plugin:event|listen', { event, handler });
  } catch (error) {
    bridge.dropCallback(handler);
    throw error;
  }
  let done = false;
  return async () => {
    if (done) return;
    done = true;
    bridge.dropCallback(handler);
    await invoke('plugin:event|unlisten', { event, eventId });
  };
}
