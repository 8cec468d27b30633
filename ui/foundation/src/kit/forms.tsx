// The kit's form controls: fields with their labels, inputs, text areas, selects.
import type { ComponentPropsWithRef, ReactNode } from 'react';
import { cx, setsWidth } from './cx';

export interface FieldProps {
  label: ReactNode;
  hint?: ReactNode;
  error?: ReactNode;
  htmlFor?: string;
  className?: string;
  children: ReactNode;
}

// A label wrapping its control, then the error (or, without one, the hint).
export function Field({ label, hint, error, htmlFor, className, children }: FieldProps) {
  return (
    <label htmlFor={htmlFor} className={cx('block', className)}>
      <span className="mb-1.5 block text-[13px] font-medium text-text">{label}</span>
      {children}
      {error ? (
        <span className="mt-1 block text-xs text-danger">{error}</span>
      ) : hint ? (
        <span className="mt-1 block text-xs text-muted">{hint}</span>
      ) : null}
    </label>
  );
}

const CONTROL =
  'rounded-[10px] border border-border bg-surface px-3 text-sm text-text placeholder:text-muted/70 ' +
  'focus:border-primary focus:outline-none focus:ring-4 focus:ring-ring disabled:opacity-60';

export function Input({ className, ...rest }: ComponentPropsWithRef<'input'>) {
  return <input className={cx(CONTROL, 'h-10', !setsWidth(className) && 'w-full', className)} {...rest} />;
}

export function TextArea({ className, ...rest }: ComponentPropsWithRef<'textarea'>) {
  return <textarea className={cx(CONTROL, 'py-2.5', !setsWidth(className) && 'w-full', className)} {...rest} />;
}

export function Select({ className, children, ...rest }: ComponentPropsWithRef<'select'>) {
  return (
    <select className={cx(CONTROL, 'h-10 pr-8', !setsWidth(className) && 'w-full', className)} {...rest}>
      {children}
    </select>
  );
}
