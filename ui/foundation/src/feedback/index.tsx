// Toasts and confirmations: the provider and `useFeedback()`.
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { Button, Modal, cx, type Tone } from '../kit';

export interface ConfirmOptions {
  title?: string;
  text?: ReactNode;
  confirmLabel?: string;
  danger?: boolean;
}

export interface ToastAction {
  label: string;
  run: () => void;
}

export interface Feedback {
  confirm: (options: ConfirmOptions) => Promise<boolean>;
  toast: (text: string, tone?: Tone, action?: ToastAction) => void;
}

interface Toast {
  id: number;
  text: string;
  tone: Tone;
  action?: ToastAction;
}

interface Pending {
  options: ConfirmOptions;
  resolve: (yes: boolean) => void;
}

export const TOAST_MS = 4200;
export const TOAST_WITH_ACTION_MS = 15000;

const outside: Feedback = {
  confirm: () => Promise.resolve(false),
  toast: () => {},
};

// Exported for tests, which provide their own toasts and answers to confirmations.
export const FeedbackContext = createContext<Feedback>(outside);

const TOAST_TONES: Record<Tone, string> = {
  success: 'bg-chrome text-white',
  danger: 'bg-danger text-white',
  info: 'border border-border bg-surface text-text',
};

export function FeedbackProvider({ children }: { children?: ReactNode }) {
  const [pending, setPending] = useState<Pending | null>(null);
  const [toasts, setToasts] = useState<Toast[]>([]);
  const timers = useRef(new Map<number, ReturnType<typeof setTimeout>>());
  const pendingRef = useRef<Pending | null>(null);

  // The plain toasts on screen by tone and text: the same sentence again (one failure reported by
  // several callers) keeps the one on screen longer instead of stacking a copy.
  const shown = useRef(new Map<string, number>());

  const dismiss = useCallback((id: number) => {
    const timer = timers.current.get(id);
    if (timer) clearTimeout(timer);
    timers.current.delete(id);
    for (const [key, shownId] of shown.current) if (shownId === id) shown.current.delete(key);
    setToasts((list) => list.filter((t) => t.id !== id));
  }, []);

  const toast = useCallback(
    (text: string, tone: Tone = 'success', action?: ToastAction) => {
      const key = action ? null : `${tone}\n${text}`;
      const same = key === null ? undefined : shown.current.get(key);
      if (same !== undefined) {
        clearTimeout(timers.current.get(same));
        timers.current.set(
          same,
          setTimeout(() => dismiss(same), TOAST_MS),
        );
        return;
      }
      const id = Date.now() + Math.random();
      if (key !== null) shown.current.set(key, id);
      setToasts((list) => [...list, { id, text, tone, action }]);
      timers.current.set(
        id,
        setTimeout(() => dismiss(id), action ? TOAST_WITH_ACTION_MS : TOAST_MS),
      );
    },
    [dismiss],
  );

  const confirm = useCallback(
    (options: ConfirmOptions) =>
      new Promise<boolean>((resolve) => {
        // A newer request takes the dialog; the older caller hears no.
        pendingRef.current?.resolve(false);
        const next = { options, resolve };
        pendingRef.current = next;
        setPending(next);
      }),
    [],
  );

  const answer = useCallback((yes: boolean) => {
    const current = pendingRef.current;
    pendingRef.current = null;
    setPending(null);
    current?.resolve(yes);
  }, []);

  useEffect(() => {
    const map = timers.current;
    return () => {
      for (const timer of map.values()) clearTimeout(timer);
      map.clear();
      pendingRef.current?.resolve(false);
    };
  }, []);

  const value = useMemo(() => ({ confirm, toast }), [confirm, toast]);
  const options = pending?.options;

  return (
    <FeedbackContext.Provider value={value}>
      {children}
      <Modal
        open={pending !== null}
        onClose={() => answer(false)}
        title={options?.title ?? ''}
        width={440}
        footer={
          <>
            <Button variant="secondary" onClick={() => answer(false)}>
              Cancelar
            </Button>
            <Button data-autofocus="" variant={options?.danger ? 'danger' : 'primary'} onClick={() => answer(true)}>
              {options?.confirmLabel || 'Confirmar'}
            </Button>
          </>
        }
      >
        <div className="text-sm text-muted">{options?.text}</div>
      </Modal>
      <div aria-live="polite" className="pointer-events-none fixed bottom-5 right-5 z-[70] flex flex-col gap-2">
        {toasts.map((t) => (
          <div
            key={t.id}
            role="status"
            data-tone={t.tone}
            className={cx(
              'pointer-events-auto flex items-center rounded-xl px-4 py-3 text-sm font-medium shadow-xl',
              TOAST_TONES[t.tone],
            )}
          >
            <span>{t.text}</span>
            {t.action && (
              <button
                type="button"
                className="ml-3 rounded-lg bg-primary px-2.5 py-1 text-xs font-semibold text-primary-contrast"
                onClick={() => {
                  t.action?.run();
                  dismiss(t.id);
                }}
              >
                {t.action.label}
              </button>
            )}
          </div>
        ))}
      </div>
    </FeedbackContext.Provider>
  );
}

export function useFeedback(): Feedback {
  return useContext(FeedbackContext);
}
