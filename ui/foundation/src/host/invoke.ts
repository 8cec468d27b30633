// Host commands of the desktop shell. Every caller checks `isDesktopShell` first; outside the shell
// `invoke` rejects, so a forgotten check shows up as a clear failure instead of silence.
import type { KavixHost } from './bridge';

export function host(): KavixHost | undefined {
  return typeof window === 'undefined' ? undefined : window.__KAVIX_HOST__;
}

export class HostUnavailableError extends Error {
  constructor(cmd: string) {
    super(`Función disponible solo en la aplicación de escritorio (${cmd})`);
    this.name = 'HostUnavailableError';
  }
}

export function invoke<T = unknown>(cmd: string, args?: Record<string, unknown>): Promise<T> {
  const bridge = host();
  if (!bridge) return Promise.reject(new HostUnavailableError(cmd));
  return bridge.invoke<T>(cmd, args);
}

// A page callback the shell can call back (updater progress, events).
export function transformCallback<T>(fn: (payload: T) => void): { handler: number; drop: () => void } {
  const bridge = host();
  if (!bridge) throw new HostUnavailableError('callback');
  const handler = bridge.callback((event) => fn(event.payload as T));
  return { handler, drop: () => bridge.dropCallback(handler) };
}
