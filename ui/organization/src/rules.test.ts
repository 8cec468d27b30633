import { describe, expect, it } from 'vitest';
import type { DirectoryPerson } from '@ui/people/src';
import {
  channelName,
  chartShowsChildren,
  defaultInviteRole,
  editableRoles,
  invitableRoles,
  mailtoLink,
  managerChain,
  mayManage,
  planChart,
  unitPath,
} from './rules';
import type { OrgUnit, Role } from './types';

const role = (key: string, rank: number): Role => ({
  id: key,
  org_id: 'o',
  key,
  name: key,
  description: null,
  rank,
  is_system: false,
});
const ROLES = [role('owner', 100), role('admin', 80), role('lead', 50), role('worker', 40), role('guest', 10)];

function person(id: string, manager: string | null = null, extra: Partial<DirectoryPerson> = {}): DirectoryPerson {
  return {
    id,
    full_name: id,
    email: `${id}@x.cl`,
    avatar_path: null,
    presence: 'offline',
    manual_presence: null,
    status_text: null,
    membership_id: `m-${id}`,
    role_id: 'worker',
    role_name: 'worker',
    role_key: 'worker',
    role_rank: 40,
    job_title: null,
    job_title_id: null,
    unit_id: null,
    manager_user_id: manager,
    work_phone: null,
    show_phone: false,
    status: 'active',
    joined_at: '2026-01-01T00:00:00Z',
    ...extra,
  };
}
const directory = (...people: DirectoryPerson[]) => new Map(people.map((p) => [p.id, p]));

describe('the rank rules', () => {
  it.each([
    ['a manager of rank 100 manages the same rank', 100, true, 100, true],
    ['a manager of rank 50 does not manage rank 50', 50, true, 50, false],
    ['a manager of rank 50 manages rank 49', 50, true, 49, true],
    ['without members.manage nobody is managed', 100, false, 10, false],
  ])('%s', (_case, rank, canManage, targetRank, expected) => {
    expect(mayManage({ id: 'me', rank, canManage }, { id: 'other', role_rank: targetRank })).toBe(expected);
  });

  it('never offers managing oneself, even at the top rank', () => {
    expect(mayManage({ id: 'me', rank: 100, canManage: true }, { id: 'me', role_rank: 10 })).toBe(false);
  });

  it.each([
    [100, ['admin', 'lead', 'worker', 'guest']],
    [50, ['worker', 'guest']],
    [10, []],
  ])('an inviter of rank %i is offered %j, never the owner', (rank, keys) => {
    expect(invitableRoles(ROLES, rank).map((r) => r.key)).toEqual(keys);
  });

  it("the person dialog offers the person's current role beside the assignable ones", () => {
    expect(editableRoles(ROLES, 'admin', 50).map((r) => r.key)).toEqual(['admin', 'worker', 'guest']);
    expect(editableRoles(ROLES, 'guest', 100).map((r) => r.key)).toEqual(ROLES.map((r) => r.key));
  });

  it.each([
    ['the worker role when offered', ROLES.slice(1), 'worker'],
    ['the lowest rank without a worker role', [role('admin', 80), role('guest', 10), role('intern', 5)], 'intern'],
    ['none when nothing is offered', [], ''],
  ])('an invitation starts with %s', (_case, offered, expected) => {
    expect(defaultInviteRole(offered)).toBe(expected);
  });
});

describe('walks through managers and units', () => {
  it('a cycle of managers shows each once and ends', () => {
    const a = person('a', 'b');
    const b = person('b', 'a');
    expect(managerChain(a, directory(a, b)).map((p) => p.id)).toEqual(['b']);
    const c = person('c', 'd');
    const d = person('d', 'e');
    const e = person('e', 'd');
    expect(managerChain(c, directory(c, d, e)).map((p) => p.id)).toEqual(['e', 'd']);
  });

  it('the chain keeps the six nearest superiors, the top-most first', () => {
    const chain = Array.from({ length: 10 }, (_, i) => person(`p${i}`, i < 9 ? `p${i + 1}` : null));
    expect(managerChain(chain[0]!, directory(...chain)).map((p) => p.id)).toEqual(['p6', 'p5', 'p4', 'p3', 'p2', 'p1']);
  });

  it('a cycle of parent units does not repeat names in the path', () => {
    const unit = (id: string, parent: string | null): OrgUnit => ({
      id,
      org_id: 'o',
      name: id,
      kind: 'team',
      parent_id: parent,
      lead_user_id: null,
      description: null,
      color: 'teal',
      icon: 'users',
      is_archived: false,
    });
    expect(unitPath('x', [unit('x', 'y'), unit('y', 'x')]).map((u) => u.id)).toEqual(['y', 'x']);
    expect(unitPath('x', [unit('x', 'top'), unit('top', null)]).map((u) => u.id)).toEqual(['top', 'x']);
    expect(unitPath(null, [unit('x', null)])).toEqual([]);
  });
});

describe('the organisation chart', () => {
  // Draws the plan as the chart does, counting the levels shown.
  function levels(people: DirectoryPerson[]): number {
    const plan = planChart(people);
    const depthOf = (p: DirectoryPerson, depth: number): number => {
      const below = chartShowsChildren(depth) ? plan.reports(p.id) : [];
      return 1 + Math.max(0, ...below.map((c) => depthOf(c, depth + 1)));
    };
    return Math.max(0, ...plan.trees.map((r) => depthOf(r, 0)));
  }

  it.each([
    ['a chain of 20 managers shows 13 levels', 20, 13],
    ['a chain of 13 shows all', 13, 13],
    ['a chain of 5 shows 5', 5, 5],
  ])('%s', (_case, length, shown) => {
    const chain = Array.from({ length }, (_, i) => person(`p${i}`, i > 0 ? `p${i - 1}` : null));
    expect(levels(chain)).toBe(shown);
  });

  it('leaves out members in a manager cycle and counts a manager whose reports are suspended as loose', () => {
    const plan = planChart([
      person('boss', null, { role_rank: 40 }),
      person('top', null, { role_rank: 100 }),
      person('a', 'b'),
      person('b', 'a'),
      person('r', 'boss', { status: 'suspended' }),
      person('s', 'top'),
      person('orphan', 'gone'),
    ]);
    expect(plan.trees.map((p) => p.id)).toEqual(['top']);
    expect(plan.loose.map((p) => p.id)).toEqual(['boss', 'orphan']);
    expect(plan.reports('top').map((p) => p.id)).toEqual(['s']);
  });
});

describe('texts made from data', () => {
  it.each([
    ['Logística & Compras  Norte', 'logistica-compras-norte'],
    ['  ¡Diseño Ñandú! ', 'diseno-nandu'],
    ['Equipo 2', 'equipo-2'],
    ['¿¡!?', 'equipo'],
  ])('the channel of %j is %j', (name, slug) => {
    expect(channelName(name)).toBe(slug);
  });

  it('encodes the address of a mail link so it cannot add headers', () => {
    expect(mailtoLink('ana@x.cl?bcc=otro@y.cl&body=hola')).toBe('mailto:ana%40x.cl%3Fbcc%3Dotro%40y.cl%26body%3Dhola');
  });
});
