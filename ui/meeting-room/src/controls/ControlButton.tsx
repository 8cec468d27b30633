// One round button of the call's control bar.
import type { ReactNode } from 'react';
import { cx } from '@ui/foundation/src/kit';

export interface ControlButtonProps {
  on: boolean;
  onClick: () => void;
  label: string;
  shortcut?: string;
  icon: ReactNode;
  offIcon?: ReactNode;
  pending?: boolean;
  danger?: boolean;
  disabled?: boolean;
}

// The circular 44 px control of the call's control bar.
export function ControlButton({
  on,
  onClick,
  label,
  shortcut,
  icon,
  offIcon,
  pending,
  danger,
  disabled,
}: ControlButtonProps) {
  const tone =
    danger && !on
      ? 'bg-danger text-white hover:bg-danger/90'
      : on && !danger
        ? 'bg-primary text-white'
        : 'bg-chrome-2 text-chrome-text hover:bg-white/10';
  return (
    <button
      type="button"
      aria-label={label}
      aria-pressed={on}
      title={shortcut ? `${label} (${shortcut})` : label}
      disabled={pending || disabled}
      onClick={onClick}
      className={cx(
        'inline-flex h-11 w-11 shrink-0 items-center justify-center rounded-full transition-colors',
        'disabled:cursor-not-allowed disabled:opacity-55',
        tone,
      )}
    >
      {on || !offIcon ? icon : offIcon}
    </button>
  );
}
