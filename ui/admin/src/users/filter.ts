// The people table's filters: search text over name and e-mail, state and role.
import type { DirectoryPerson } from '@ui/people/src';

export interface PeopleFilters {
  search: string;
  status: '' | 'active' | 'suspended';
  roleId: string;
}

export function filterPeople<T extends Pick<DirectoryPerson, 'full_name' | 'email' | 'status' | 'role_id'>>(
  people: readonly T[],
  { search, status, roleId }: PeopleFilters,
): T[] {
  // Every word of the search must appear, so the starts of a first name and a surname find the person.
  const words = search.toLowerCase().split(/\s+/).filter(Boolean);
  return people.filter(
    (p) =>
      words.every((w) => `${p.full_name} ${p.email}`.toLowerCase().includes(w)) &&
      (!status || p.status === status) &&
      (!roleId || p.role_id === roleId),
  );
}
