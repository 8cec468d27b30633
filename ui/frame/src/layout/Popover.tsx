// Panels that close on a press outside them or on Escape (the menus of the header and the rail).
import { useEffect, useRef, type ReactNode, type RefObject } from 'react';

// Watches one element while `open`: a press outside it, or Escape, calls `onClose`. The outside-press
// listener starts on the next turn, so the press that opened the panel does not close it.
// `ignore` names a further element whose presses do not count as outside (a menu's own trigger).
export function useDismiss<T extends HTMLElement = HTMLDivElement>(
  open: boolean,
  onClose: () => void,
  ignore?: () => Element | null,
): RefObject<T | null> {
  const ref = useRef<T | null>(null);
  const closeRef = useRef(onClose);
  closeRef.current = onClose;
  const ignoreRef = useRef(ignore);
  ignoreRef.current = ignore;
  useEffect(() => {
    if (!open) return;
    const onPress = (event: MouseEvent) => {
      const el = ref.current;
      const target = event.target instanceof Node ? event.target : null;
      if (target && el?.contains(target)) return;
      if (target && ignoreRef.current?.()?.contains(target)) return;
      closeRef.current();
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') closeRef.current();
    };
    const timer = window.setTimeout(() => document.addEventListener('mousedown', onPress), 0);
    window.addEventListener('keydown', onKey);
    return () => {
      window.clearTimeout(timer);
      document.removeEventListener('mousedown', onPress);
      window.removeEventListener('keydown', onKey);
    };
  }, [open]);
  return ref;
}

interface PopoverProps {
  open: boolean;
  onClose: () => void;
  children: ReactNode;
  className?: string;
  label?: string;
  // Under the anchor (the default), or beside it to the right, aligned to its bottom.
  placement?: 'below' | 'right';
}

// A panel 8 px under its anchor (the nearest positioned ancestor); side and width come from `className`.
// A press on the anchor itself (where the menu's trigger sits) is left to the trigger, so pressing the
// trigger of an open menu just closes it.
export function Popover({ open, onClose, children, className = '', label, placement = 'below' }: PopoverProps) {
  const ref: RefObject<HTMLDivElement | null> = useDismiss<HTMLDivElement>(
    open,
    onClose,
    (): Element | null => ref.current?.parentElement ?? null,
  );
  if (!open) return null;
  return (
    <div
      ref={ref}
      role="dialog"
      aria-label={label}
      className={`absolute z-50 ${placement === 'below' ? 'top-full mt-2' : 'bottom-0 left-full ml-3'} rounded-card border border-border bg-surface text-text shadow-2xl ${className}`}
    >
      {children}
    </div>
  );
}
