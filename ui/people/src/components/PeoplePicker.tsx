// The picker of the company's people, searched by name, e-mail or job title.
import { useMemo, useState } from 'react';
import { Check, Search } from 'lucide-react';
import type { DirectoryPerson } from '../types';
import { useDirectorySelf, usePeople } from '../PeopleProvider';
import { UserAvatar } from './UserAvatar';

export interface PeoplePickerProps {
  value: string[];
  onChange: (next: string[]) => void;
  multiple?: boolean;
  excludeSelf?: boolean;
  exclude?: string[];
  max?: number;
}

// The active members a picker offers, in directory order, matching the search in name, e-mail or
// job title whatever the case of the letters.
export function pickerCandidates(
  people: readonly DirectoryPerson[],
  search: string,
  opts: {
    selfId: string | null;
    excludeSelf: boolean;
    exclude: readonly string[];
    max: number;
  },
): DirectoryPerson[] {
  const needle = search.toLowerCase();
  const out: DirectoryPerson[] = [];
  for (const p of people) {
    if (out.length >= opts.max) break;
    if (p.status !== 'active') continue;
    if (opts.excludeSelf && p.id === opts.selfId) continue;
    if (opts.exclude.includes(p.id)) continue;
    if (needle && !`${p.full_name} ${p.email} ${p.job_title ?? ''}`.toLowerCase().includes(needle)) continue;
    out.push(p);
  }
  return out;
}

export function toggleChoice(value: readonly string[], id: string, multiple: boolean): string[] {
  if (!multiple) return [id];
  return value.includes(id) ? value.filter((v) => v !== id) : [...value, id];
}

export function PeoplePicker({
  value,
  onChange,
  multiple = true,
  excludeSelf = true,
  exclude = [],
  max = 300,
}: PeoplePickerProps) {
  const { people } = usePeople();
  const selfId = useDirectorySelf();
  const [search, setSearch] = useState('');
  const candidates = useMemo(
    () => pickerCandidates(people, search, { selfId, excludeSelf, exclude, max }),
    [people, search, selfId, excludeSelf, exclude, max],
  );
  return (
    <div>
      <div className="relative">
        <Search
          size={16}
          aria-hidden
          className="pointer-events-none absolute top-1/2 left-3 -translate-y-1/2 text-muted"
        />
        <input
          type="search"
          value={search}
          onChange={(e) => setSearch(e.target.value)}
          placeholder="Buscar por nombre, correo o cargo"
          aria-label="Buscar por nombre, correo o cargo"
          className="h-10 w-full rounded-[10px] border border-border bg-surface pr-3 pl-9 text-sm text-text placeholder:text-muted/70 focus:border-primary focus:ring-4 focus:ring-ring focus:outline-none"
        />
      </div>
      <div className="mt-2 max-h-[280px] overflow-y-auto rounded-[10px] border border-border">
        {candidates.length === 0 ? (
          <p className="p-4 text-center text-sm text-muted">Nadie coincide con la búsqueda.</p>
        ) : (
          candidates.map((p) => {
            const chosen = value.includes(p.id);
            return (
              <button
                key={p.id}
                type="button"
                aria-pressed={chosen}
                onClick={() => onChange(toggleChoice(value, p.id, multiple))}
                className={`flex w-full items-center gap-3 px-3 py-2 text-left hover:bg-surface-2 ${chosen ? 'bg-primary-soft' : ''}`}
              >
                <UserAvatar id={p.id} size={30} showPresence />
                <span className="min-w-0 flex-1">
                  <span className="block truncate text-sm font-medium text-text">{p.full_name}</span>
                  <span className="block truncate text-xs text-muted">{p.job_title ?? p.email}</span>
                </span>
                <span
                  aria-hidden
                  className={`flex h-[18px] w-[18px] shrink-0 items-center justify-center rounded border ${chosen ? 'border-primary bg-primary text-white' : 'border-border'}`}
                >
                  {chosen && <Check size={12} strokeWidth={3} />}
                </span>
              </button>
            );
          })
        )}
      </div>
      {multiple && value.length > 0 && <p className="mt-2 text-xs text-muted">{value.length} seleccionada(s)</p>}
    </div>
  );
}
