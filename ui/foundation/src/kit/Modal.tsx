// The kit's dialog: title, body and footer over a dimmed page.
import { useEffect, useRef, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { X } from 'lucide-react';
import { IconButton } from './Button';

export interface ModalProps {
  open: boolean;
  onClose: () => void;
  title: string;
  children?: ReactNode;
  footer?: ReactNode;
  width?: number;
}

const AUTOFOCUS = 'input,textarea,select,button[data-autofocus]';

// Open dialogs, the most recent last: Escape closes only the topmost one (a confirmation over an
// editor closes without discarding the editor).
const openDialogs: object[] = [];

export function Modal({ open, onClose, title, children, footer, width = 520 }: ModalProps) {
  const dialog = useRef<HTMLDivElement>(null);
  const close = useRef(onClose);
  close.current = onClose;

  useEffect(() => {
    if (!open) return;
    const previous = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    const token = {};
    openDialogs.push(token);
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape' && openDialogs[openDialogs.length - 1] === token) close.current();
    };
    window.addEventListener('keydown', onKey);
    const timer = setTimeout(() => {
      dialog.current?.querySelector<HTMLElement>(AUTOFOCUS)?.focus();
    }, 30);
    return () => {
      clearTimeout(timer);
      window.removeEventListener('keydown', onKey);
      openDialogs.splice(openDialogs.indexOf(token), 1);
      previous?.focus();
    };
  }, [open]);

  if (!open) return null;
  return createPortal(
    <div
      data-modal-backdrop=""
      className="fixed inset-0 z-50 flex items-center justify-center bg-black/40 p-6"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) close.current();
      }}
    >
      <div
        ref={dialog}
        role="dialog"
        aria-modal="true"
        aria-label={title}
        className="flex max-h-[90vh] w-full flex-col overflow-hidden rounded-card border border-border bg-surface shadow-2xl"
        style={{ maxWidth: width }}
      >
        <div className="flex items-center gap-3 px-6 pt-4 pb-2">
          <h2 className="m-0 min-w-0 flex-1 truncate text-base font-semibold text-text">{title}</h2>
          <IconButton label="Cerrar" onClick={() => close.current()}>
            <X size={18} />
          </IconButton>
        </div>
        <div className="min-h-0 flex-1 overflow-y-auto px-6 py-5">{children}</div>
        {footer && <div className="flex justify-end gap-2 border-t border-border px-6 py-4">{footer}</div>}
      </div>
    </div>,
    document.body,
  );
}
