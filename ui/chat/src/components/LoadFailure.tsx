// A load that failed: what went wrong, translated, and a retry; never shown as an empty list.
import { AlertTriangle } from 'lucide-react';
import { friendlyError } from '@ui/foundation/src/backend/errors';
import { Button, EmptyState } from '@ui/foundation/src/kit';

export function LoadFailure({
  title,
  error,
  onRetry,
  className,
}: {
  title: string;
  error: unknown;
  onRetry: () => void;
  className?: string;
}) {
  return (
    <div role="alert" className={className}>
      <EmptyState
        icon={<AlertTriangle size={24} />}
        title={title}
        text={friendlyError(error)}
        action={
          <Button variant="secondary" onClick={onRetry}>
            Reintentar
          </Button>
        }
      />
    </div>
  );
}
