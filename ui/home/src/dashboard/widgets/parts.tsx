// What the dashboard's widgets share: the card with its header and link, skeleton rows.
import type { ReactNode } from 'react';
import { Link } from 'react-router-dom';
import { Card, CardHeader } from '@ui/foundation/src/kit';

export function WidgetCard({
  title,
  icon,
  link,
  testId,
  children,
}: {
  title: string;
  icon: ReactNode;
  link?: { to: string; label: string };
  testId: string;
  children: ReactNode;
}) {
  return (
    <Card data-testid={testId} aria-label={title} role="region">
      <CardHeader
        title={title}
        icon={icon}
        action={
          link && (
            <Link to={link.to} className="text-[13px] font-medium text-primary hover:underline">
              {link.label}
            </Link>
          )
        }
      />
      <div className="px-6 pb-5">{children}</div>
    </Card>
  );
}

export function SkeletonRows({ count = 3, height = 56 }: { count?: number; height?: number }) {
  return (
    <div className="flex flex-col gap-2" aria-hidden data-testid="skeleton">
      {Array.from({ length: count }, (_, i) => (
        <div key={i} className="animate-pulse rounded-xl bg-border/60" style={{ height }} />
      ))}
    </div>
  );
}

export function QuietText({ children }: { children: ReactNode }) {
  return <p className="m-0 py-4 text-center text-[13px] text-muted">{children}</p>;
}
