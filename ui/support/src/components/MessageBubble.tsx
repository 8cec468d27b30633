// One message of a request's thread: a bubble at most 75 % wide, on the right or the left, with the
// writer and the time over the body (kept line breaks, selectable).
import type { ReactNode } from 'react';
import { cx } from '@ui/foundation/src/kit';
import { formatDate } from '@ui/foundation/src/format';

export interface MessageBubbleProps {
  writer: string;
  createdAt: string;
  body: string;
  mine: boolean;
  staff: boolean;
  avatar?: ReactNode;
}

export function MessageBubble({ writer, createdAt, body, mine, staff, avatar }: MessageBubbleProps) {
  return (
    <li className={cx('flex items-end gap-2', mine && 'flex-row-reverse')} data-testid="support-message">
      {avatar && <div className="shrink-0">{avatar}</div>}
      <div
        className={cx(
          'max-w-[75%] rounded-2xl px-4 py-2.5 text-sm text-text',
          staff ? 'bg-primary-soft' : 'bg-surface-2',
        )}
      >
        <div className="mb-1 text-xs text-muted">
          <span className="font-semibold">{writer}</span> · {formatDate(createdAt, 'd MMM HH:mm')}
        </div>
        <p className="selectable m-0 whitespace-pre-wrap break-words">{body}</p>
      </div>
    </li>
  );
}

// The round badge beside staff messages on the company side.
export function StaffBadge() {
  return (
    <span
      aria-hidden
      className="flex h-8 w-8 items-center justify-center rounded-full bg-primary text-sm font-bold text-white"
    >
      K
    </span>
  );
}
