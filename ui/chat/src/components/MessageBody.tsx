// A message's text with its mentions and links drawn.
import { openExternalUrl } from '@ui/foundation/src/platform';
import { usePeople } from '@ui/people/src';
import { splitBody } from '../logic/body';

// Text, links (opened with the system, never inside the application) and mentions of one body.
export function MessageBody({ body, mentions }: { body: string; mentions: readonly string[] }) {
  const { byId } = usePeople();
  const known = mentions.flatMap((id) => {
    const name = byId.get(id)?.full_name;
    return name ? [{ id, name }] : [];
  });
  return (
    <div className="whitespace-pre-wrap break-words text-sm" data-selectable>
      {splitBody(body, known).map((part, i) => {
        if (part.kind === 'mention') {
          return (
            <span key={i} className="rounded bg-primary-soft px-1 font-semibold text-primary">
              {part.text}
            </span>
          );
        }
        if (part.kind === 'link') {
          return (
            <a
              key={i}
              href={part.text}
              className="text-primary underline"
              onClick={(e) => {
                e.preventDefault();
                // An address the system cannot open leaves the user on the message, link still shown.
                void openExternalUrl(part.text).catch(() => {});
              }}
            >
              {part.text}
            </a>
          );
        }
        return <span key={i}>{part.text}</span>;
      })}
    </div>
  );
}
