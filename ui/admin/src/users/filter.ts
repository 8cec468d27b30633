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
  const needle = search.toLowerCase();
  return people.filter(
    (p) =>
      `${p.full_name} ${p.email}`.toLowerCase().includes(needle) &&
      (!status || p.status === status) &&
      (!roleId || p.role_id === roleId),
  );
}
