// The choices the teams and organisation pages make from the data: which units a tab shows, what a
// user may do on a unit's page, the parent choices, the directory filter and the deletion text.
import { describe, expect, it } from 'vitest';
import type { DirectoryPerson } from '@ui/people/src';
import { deleteTitleText } from './org/StructureTab';
import { filterDirectory } from './org/OrgDirectory';
import { tabOf } from './org/OrganizationPage';
import { shownUnits } from './teams/TeamsList';
import { parentChoices } from './teams/UnitEditorDialog';
import { unitRights } from './teams/useUnitPage';
import type { OrgUnit, UnitMember } from './types';

const unit = (id: string, over: Partial<OrgUnit> = {}): OrgUnit => ({
  id,
  org_id: 'o',
  name: id,
  kind: 'team',
  parent_id: null,
  lead_user_id: null,
  description: null,
  color: 'teal',
  icon: 'users',
  is_archived: false,
  ...over,
});
const member = (unit_id: string, user_id: string): UnitMember => ({ unit_id, user_id, added_at: '' });

const UNITS = [
  unit('Compras', { kind: 'department' }),
  unit('Norte', { kind: 'area', lead_user_id: 'me' }),
  unit('Viejo', { is_archived: true }),
  unit('Ventas'),
];
const MEMBERS = [member('Compras', 'me'), member('Viejo', 'me'), member('Ventas', 'other')];

describe('the teams list', () => {
  it.each([
    ['mine', '', ['Compras', 'Norte']],
    ['all', '', ['Compras', 'Norte', 'Ventas']],
    ['department', '', ['Compras']],
    ['area', '', ['Norte']],
    ['team', '', ['Ventas']],
    ['archived', '', ['Viejo']],
    ['all', 'VEN', ['Ventas']],
  ] as const)('tab %s with search %j shows %j', (tab, search, names) => {
    expect(shownUnits(UNITS, MEMBERS, tab, 'me', search).map((u) => u.name)).toEqual(names);
  });
});

describe("a unit page's rights", () => {
  const can = (keys: string[]) => (key: string) => keys.includes(key);
  it.each([
    [
      'a structure manager',
      unit('u'),
      'x',
      [],
      ['structure.manage'],
      { structure: true, memberManager: true, channel: true, add: true },
    ],
    [
      'the responsible person',
      unit('u', { lead_user_id: 'me' }),
      'me',
      [],
      [],
      { structure: false, memberManager: true, channel: false, add: true },
    ],
    [
      'a plain member',
      unit('u'),
      'me',
      [member('u', 'me')],
      [],
      { structure: false, memberManager: false, channel: true, add: false },
    ],
    [
      'a departments.view_all holder',
      unit('u'),
      'x',
      [],
      ['departments.view_all'],
      { structure: false, memberManager: false, channel: true, add: false },
    ],
    [
      'the responsible person of an archived unit',
      unit('u', { lead_user_id: 'me', is_archived: true }),
      'me',
      [member('u', 'me')],
      [],
      { structure: false, memberManager: true, channel: false, add: false },
    ],
  ])('%s', (_case, u, user, members, keys, rights) => {
    expect(unitRights(u, user, members, can(keys))).toEqual(rights);
  });

  it('the parent choice never offers the unit itself nor archived units, but offers units below it', () => {
    const units = [unit('a'), unit('b', { parent_id: 'a' }), unit('c', { is_archived: true })];
    expect(parentChoices(units, 'a').map((u) => u.id)).toEqual(['b']);
    expect(parentChoices(units, null).map((u) => u.id)).toEqual(['a', 'b']);
  });
});

describe('the organisation page', () => {
  const person = (id: string, over: Partial<DirectoryPerson> = {}) =>
    ({
      id,
      full_name: id,
      email: `${id}@x.cl`,
      job_title: null,
      role_id: 'r1',
      unit_id: null,
      status: 'active',
      ...over,
    }) as DirectoryPerson;
  const people = [
    person('Ana', { job_title: 'Analista', unit_id: 'Viejo' }),
    person('Beto', { role_id: 'r2', status: 'suspended' }),
    person('Carla', { unit_id: 'Compras' }),
  ];
  const f = { search: '', unit: '', role: '', showSuspended: true };

  it.each([
    ['everyone to a manager', f, ['Ana', 'Beto', 'Carla']],
    ['no suspended member to others', { ...f, showSuspended: false }, ['Ana', 'Carla']],
    ['a search in the job title, ignoring case', { ...f, search: 'ANALISTA' }, ['Ana']],
    ['a unit, not an archived one', { ...f, unit: 'Compras' }, ['Carla']],
    ['a member of an archived unit under no unit', { ...f, unit: 'Viejo' }, []],
    ['a role', { ...f, role: 'r2' }, ['Beto']],
  ])('the directory shows %s', (_case, filter, names) => {
    expect(filterDirectory(people, UNITS, MEMBERS, filter).map((p) => p.id)).toEqual(names);
  });

  it.each([
    [null, 'directorio'],
    ['organigrama', 'organigrama'],
    ['estructura', 'estructura'],
    ['otra', 'directorio'],
  ])('the tab of %j is %s', (value, tab) => {
    expect(tabOf(value)).toBe(tab);
  });

  it('asks to delete a job title with its holders counted, or names it', () => {
    const title = { id: 't', name: 'Jefa de Operaciones', reports_to_id: null };
    expect(deleteTitleText(title, 3)).toBe('3 persona(s) tienen este cargo y quedarán sin cargo asignado.');
    expect(deleteTitleText(title, 0)).toBe('Se eliminará el cargo «Jefa de Operaciones».');
  });
});
