// One section of the conversation list (channels, groups, direct messages).
import type { ReactNode } from 'react';
import { NavLink } from 'react-router-dom';
import { BellOff } from 'lucide-react';
import { cx } from '@ui/foundation/src/kit';
import { shortStamp } from '@ui/foundation/src/format';
import type { DirectoryPerson } from '@ui/people/src';
import { conversationTitle } from '../logic/title';
import { showsUnread } from '../logic/unread';
import type { ConversationSummary } from '../types';
import { ConversationIcon } from './ConversationIcon';

export function ConversationSection({
  title,
  rows,
  people,
  action,
}: {
  title: string;
  rows: readonly ConversationSummary[];
  people: ReadonlyMap<string, DirectoryPerson>;
  action?: ReactNode;
}) {
  return (
    <section aria-label={title} className="mt-4">
      <div className="flex items-center justify-between px-3 pb-1">
        <h3 className="text-[11px] font-semibold uppercase tracking-wide text-muted">{title}</h3>
        {action}
      </div>
      {rows.length === 0 ? (
        <p className="px-3 py-1 text-[13px] text-muted">Nada por aquí todavía.</p>
      ) : (
        <ul>
          {rows.map((row) => {
            const unread = showsUnread(row);
            return (
              <li key={row.id}>
                <NavLink
                  to={`/chat/${row.id}`}
                  className={({ isActive }) =>
                    cx(
                      'flex items-center gap-2 rounded-lg px-3 py-1.5 text-sm',
                      isActive ? 'bg-primary-soft text-primary' : 'text-text hover:bg-surface-2',
                      unread && 'font-bold',
                    )
                  }
                >
                  <ConversationIcon conv={row} />
                  <span className="min-w-0 flex-1 truncate">{conversationTitle(row, people)}</span>
                  {row.muted && <BellOff size={14} className="text-muted" aria-label="Silenciada" />}
                  {unread ? (
                    <span
                      className="rounded-full bg-primary px-1.5 text-[11px] font-semibold text-primary-contrast"
                      aria-label={`${row.unread} sin leer`}
                    >
                      {row.unread}
                    </span>
                  ) : row.last_message_at ? (
                    <span className="text-[11px] text-muted">{shortStamp(row.last_message_at)}</span>
                  ) : null}
                </NavLink>
              </li>
            );
          })}
        </ul>
      )}
    </section>
  );
}
