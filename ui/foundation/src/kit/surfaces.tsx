// The kit's surfaces: cards with their headers, spinners, empty states and alerts.
import type { ComponentPropsWithRef, ReactNode } from 'react';
import { Loader2 } from 'lucide-react';
import { cx } from './cx';

export function Card({ className, ...rest }: ComponentPropsWithRef<'div'>) {
  return <div className={cx('rounded-card border border-border bg-surface shadow-card', className)} {...rest} />;
}

export interface CardHeaderProps extends Omit<ComponentPropsWithRef<'div'>, 'title'> {
  title: ReactNode;
  icon?: ReactNode;
  action?: ReactNode;
}

export function CardHeader({ title, icon, action, className, ...rest }: CardHeaderProps) {
  return (
    <div className={cx('flex items-center gap-2 px-6 pb-3 pt-5', className)} {...rest}>
      {icon && <span className="flex shrink-0 text-muted">{icon}</span>}
      <h3 className="m-0 min-w-0 flex-1 truncate text-[17px] font-semibold text-text">{title}</h3>
      {action && <div className="ml-auto shrink-0">{action}</div>}
    </div>
  );
}

export function Spinner({ className, size = 20 }: { className?: string; size?: number }) {
  return (
    <Loader2
      size={size}
      role="status"
      aria-label="Cargando"
      className={cx('animate-kavix-spin text-primary', className)}
    />
  );
}

export interface EmptyStateProps {
  title: ReactNode;
  icon?: ReactNode;
  text?: ReactNode;
  action?: ReactNode;
  className?: string;
}

export function EmptyState({ title, icon, text, action, className }: EmptyStateProps) {
  return (
    <div className={cx('flex flex-col items-center px-6 py-10 text-center', className)}>
      {icon && (
        <div className="mb-3 flex h-11 w-11 items-center justify-center rounded-full bg-primary-soft text-primary">
          {icon}
        </div>
      )}
      <p className="m-0 text-sm font-semibold text-text">{title}</p>
      {text && <p className="m-0 mt-1 max-w-[24rem] text-[13px] text-muted">{text}</p>}
      {action && <div className="mt-4">{action}</div>}
    </div>
  );
}

export type Tone = 'danger' | 'info' | 'success';

const ALERT_TONES: Record<Tone, string> = {
  danger: 'bg-danger-soft text-danger',
  info: 'bg-primary-soft text-primary',
  success: 'bg-primary-soft text-emerald',
};

export interface AlertProps extends ComponentPropsWithRef<'div'> {
  tone?: Tone;
}

export function Alert({ tone = 'danger', className, ...rest }: AlertProps) {
  return (
    <div
      role="alert"
      data-tone={tone}
      className={cx('rounded-[10px] px-3 py-2.5 text-[13px]', ALERT_TONES[tone], className)}
      {...rest}
    />
  );
}

export interface PageHeaderProps {
  title: ReactNode;
  text?: ReactNode;
  action?: ReactNode;
}

// The heading block of a section's page: the title, a muted line under it and an optional action at
// the right (the administration, support and platform screens).
export function PageHeader({ title, text, action }: PageHeaderProps) {
  return (
    <div className="mb-6 flex flex-wrap items-start gap-4">
      <div className="min-w-0 flex-1">
        <h1 className="m-0 text-2xl font-semibold text-text">{title}</h1>
        {text && <p className="m-0 mt-1 text-sm text-muted">{text}</p>}
      </div>
      {action && <div className="flex shrink-0 items-start gap-2">{action}</div>}
    </div>
  );
}
