// The line between the messages of two days, with the day's name.
import { formatDate } from '@ui/foundation/src/format';

export function DaySeparator({ at }: { at: string }) {
  const text = formatDate(at, "EEEE d 'de' MMMM");
  return (
    <div className="my-3 flex items-center gap-3 px-4 text-[12px] font-medium text-muted" role="separator">
      <span className="h-px flex-1 bg-border" />
      {text.charAt(0).toUpperCase() + text.slice(1)}
      <span className="h-px flex-1 bg-border" />
    </div>
  );
}
