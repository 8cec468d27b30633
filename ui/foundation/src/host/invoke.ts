// Host commands of the desktop shell. `invoke` rejects outside the shell; the typed modules beside it
// degrade there instead (no deep links, no updates, no system notifications, links in a new tab).
import type { KavixHost } from './bridge';

export function host(): KavixHost | undefined {
  return typeof window === 'undefined' ? undefined : window.__KAVIX_HOST__;
}

// Whether the page runs inside the desktop shell: its bridge is there. The one test of it; every host
// command is behind it and has a fallback outside the shell.
export function isDesktopShell(): boolean {
  return host() !== undefined;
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
