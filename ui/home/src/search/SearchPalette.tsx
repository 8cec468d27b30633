// The search palette over the current screen: people, conversations and messages of the company.
import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { useNavigate } from 'react-router-dom';
import { Hash, Lock, MessageSquare, Search } from 'lucide-react';
import { useBackend } from '@ui/foundation/src/backend/BackendProvider';
import { Spinner } from '@ui/foundation/src/kit';
import { useOrg } from '@ui/frame/src/session/SessionProvider';
import { UserAvatar, usePeople } from '@ui/people/src';
import { GROUP_LABELS, MIN_QUERY, moveHighlight, type ResultKind, type SearchResult } from './results';
import { useSearch } from './useSearch';
import { openPerson } from '@ui/organization/src';

const ICONS = { lock: Lock, hash: Hash, message: MessageSquare };
const KINDS: ResultKind[] = ['person', 'conversation', 'message'];

export function SearchPalette({ open, onClose }: { open: boolean; onClose: () => void }) {
  const client = useBackend();
  const { org, session } = useOrg();
  const { people } = usePeople();
  const navigate = useNavigate();
  const input = useRef<HTMLInputElement>(null);
  const [query, setQuery] = useState('');
  const [highlight, setHighlight] = useState(0);
  const { results, pending, settled } = useSearch(client, open, query, org.id, session?.user.id ?? null, people);

  useEffect(() => {
    if (!open) return;
    setQuery('');
    setHighlight(0);
    const timer = setTimeout(() => input.current?.focus(), 20);
    return () => clearTimeout(timer);
  }, [open]);
  useEffect(() => setHighlight(0), [results]);

  if (!open) return null;

  function choose(result: SearchResult) {
    onClose();
    if (result.kind === 'person' && result.userId) openPerson(result.userId);
    else if (result.path) navigate(result.path);
  }

  function onKey(event: KeyboardEvent<HTMLInputElement>) {
    if (event.key === 'Escape') {
      event.preventDefault();
      onClose();
    } else if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      event.preventDefault();
      setHighlight((h) => moveHighlight(h, event.key as 'ArrowDown' | 'ArrowUp', results.length));
    } else if (event.key === 'Enter') {
      const chosen = results[highlight];
      if (chosen) {
        event.preventDefault();
        choose(chosen);
      }
    }
  }

  const trimmed = query.trim();
  let body;
  if (trimmed.length < MIN_QUERY) {
    body = <p className="m-0 px-5 py-6 text-center text-sm text-muted">Escribe al menos 2 caracteres.</p>;
  } else if (!pending && settled !== null && results.length === 0) {
    body = <p className="m-0 px-5 py-6 text-center text-sm text-muted">Sin resultados para «{query}».</p>;
  } else {
    body = KINDS.map((kind) => {
      const group = results.filter((r) => r.kind === kind);
      if (group.length === 0) return null;
      return (
        <div key={kind} role="group" aria-label={GROUP_LABELS[kind]} className="py-1">
          <h4 className="m-0 px-5 pb-1 pt-2 text-[11px] font-semibold uppercase text-muted">{GROUP_LABELS[kind]}</h4>
          {group.map((r) => {
            const index = results.indexOf(r);
            const Icon = r.icon ? ICONS[r.icon] : null;
            return (
              <button
                key={r.key}
                type="button"
                role="option"
                aria-selected={index === highlight}
                onMouseEnter={() => setHighlight(index)}
                onClick={() => choose(r)}
                className={`flex w-full items-center gap-3 px-5 py-2 text-left ${index === highlight ? 'bg-primary-soft' : ''}`}
              >
                {r.kind === 'person' && r.userId ? (
                  <UserAvatar id={r.userId} size={28} showPresence />
                ) : (
                  <span className="flex h-7 w-7 shrink-0 items-center justify-center rounded-lg bg-primary-soft text-primary">
                    {Icon && <Icon size={15} />}
                  </span>
                )}
                <span className="min-w-0 flex-1">
                  <span className="block truncate text-sm font-medium text-text">{r.title}</span>
                  {r.subtitle && <span className="block truncate text-[12px] text-muted">{r.subtitle}</span>}
                </span>
              </button>
            );
          })}
        </div>
      );
    });
  }

  return (
    <div
      className="fixed inset-0 z-50 bg-black/40"
      data-testid="search-backdrop"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) onClose();
      }}
    >
      <div
        role="dialog"
        aria-label="Buscar"
        className="mx-auto mt-[12vh] w-full max-w-[640px] overflow-hidden rounded-card border border-border bg-surface shadow-2xl"
      >
        <div className="flex items-center gap-3 border-b border-border px-5">
          <Search size={18} className="text-muted" aria-hidden />
          <input
            ref={input}
            value={query}
            onChange={(e) => setQuery(e.target.value)}
            onKeyDown={onKey}
            placeholder="Buscar personas, canales y mensajes…"
            aria-label="Buscar personas, canales y mensajes"
            className="h-14 min-w-0 flex-1 bg-transparent text-[15px] text-text outline-none"
          />
          {pending && <Spinner size={16} />}
        </div>
        <div role="listbox" aria-label="Resultados" className="max-h-[420px] overflow-y-auto">
          {body}
        </div>
      </div>
    </div>
  );
}
