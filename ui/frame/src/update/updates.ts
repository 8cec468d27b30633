// When the shell looks for a new version, and what happens to one it found: checked at start and every
// four hours, downloaded in the background, installed on "Reiniciar ahora" or when the window closes.
import { useCallback, useEffect, useRef, useState } from 'react';
import type { Update } from '@ui/foundation/src/host/updater';
import { isDesktopShell } from '@ui/foundation/src/platform';

export const UPDATE_CHECK_INTERVAL_MS = 14_400_000;
export const CHECK_WARNING = 'Actualización: no se pudo comprobar';

// What the notice needs of the host; the tests hand in their own.
export interface UpdateHost {
  inShell: () => boolean;
  check: () => Promise<Pick<Update, 'version' | 'download' | 'install'> | null>;
  relaunch: () => Promise<void>;
  onCloseRequested: (fn: () => Promise<void>) => Promise<() => Promise<void>>;
}

// The host modules load on demand, only inside the shell, so none of them is in the main bundle.
export const SHELL_UPDATES: UpdateHost = {
  inShell: isDesktopShell,
  check: async () => (await import('@ui/foundation/src/host/updater')).check(),
  relaunch: async () => (await import('@ui/foundation/src/host/process')).relaunch(),
  onCloseRequested: async (fn) =>
    (await import('@ui/foundation/src/host/window')).getCurrentWindow().onCloseRequested(fn),
};

// The shell's refusal of a package that does not verify, told in Spanish; other reasons as they came.
export function updateFailure(error: unknown): string {
  const text = error instanceof Error ? error.message : String(error);
  if (/signature is not valid/.test(text)) return `la firma del paquete no es válida y no se instalará (${text})`;
  return text;
}

export interface WaitingUpdate {
  version: string;
  install: () => Promise<void>;
}

export function useUpdates(host: UpdateHost = SHELL_UPDATES) {
  const [waiting, setWaiting] = useState<WaitingUpdate | null>(null);
  // The update whose install on close is in place: the notice promises it only from then on.
  const [armed, setArmed] = useState<WaitingUpdate | null>(null);
  const [installing, setInstalling] = useState(false);
  const checking = useRef(false);
  const found = useRef<WaitingUpdate | null>(null);

  useEffect(() => {
    if (!host.inShell()) return;
    let mounted = true;
    const run = async () => {
      if (checking.current || found.current) return;
      checking.current = true;
      try {
        const update = await host.check();
        if (update && mounted) {
          await update.download();
          if (mounted) {
            found.current = { version: update.version, install: () => update.install() };
            setWaiting(found.current);
          }
        }
      } catch (error) {
        console.warn(`${CHECK_WARNING} ${updateFailure(error)}`);
      } finally {
        checking.current = false;
      }
    };
    void run();
    const timer = setInterval(() => void run(), UPDATE_CHECK_INTERVAL_MS);
    return () => {
      mounted = false;
      clearInterval(timer);
    };
  }, [host]);

  // Closing the window installs the waiting update; a failure there does not keep the window open.
  useEffect(() => {
    if (!waiting) return;
    let unlisten: (() => Promise<void>) | null = null;
    let ended = false;
    void host
      .onCloseRequested(async () => {
        try {
          await waiting.install();
        } catch {
          // ignored: the window closes as usual and the current version stays
        }
      })
      .then((stop) => {
        if (ended) void stop();
        else {
          unlisten = stop;
          setArmed(waiting);
        }
      });
    return () => {
      ended = true;
      void unlisten?.();
    };
  }, [host, waiting]);

  const restartNow = useCallback(async () => {
    if (!waiting) return;
    setInstalling(true);
    try {
      await waiting.install();
      await host.relaunch();
    } catch {
      setInstalling(false);
    }
  }, [host, waiting]);

  return { waiting: armed, installing, restartNow };
}
