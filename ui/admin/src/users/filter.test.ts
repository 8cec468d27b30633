// The people table's filters, applied together.
import { expect, it } from 'vitest';
import { filterPeople } from './filter';

const people = [
  { full_name: 'Elena Rojas', email: 'elena@andes.local', status: 'active' as const, role_id: 'w' },
  { full_name: 'Felipe Soto', email: 'fs@andes.local', status: 'suspended' as const, role_id: 'g' },
  { full_name: 'Diego Paz', email: 'diego@andes.local', status: 'suspended' as const, role_id: 'w' },
];

it.each([
  [{ search: 'fel sot' }, ['Felipe Soto']],
  [{ search: 'elena zz' }, []],
  [{ search: 'Felipe So' }, ['Felipe Soto']],
  [{ search: 'ELENA R' }, ['Elena Rojas']],
  [{ search: 'fs@and' }, ['Felipe Soto']],
  [{ status: 'suspended' as const, roleId: 'w' }, ['Diego Paz']],
  [{ status: 'active' as const, roleId: 'g' }, []],
  [{}, ['Elena Rojas', 'Felipe Soto', 'Diego Paz']],
])('%j finds %j', (patch, names) => {
  const filters = { search: '', status: '' as const, roleId: '', ...patch };
  expect(filterPeople(people, filters).map((p) => p.full_name)).toEqual(names);
});
