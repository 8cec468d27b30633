// The rank rules of roles: who edits which role and the ranks offered.
import { describe, expect, it } from 'vitest';
import { canEditRole, groupByCategory, rankBounds } from './rules';

describe('rank rules', () => {
  it.each([
    // my rank, role key, role rank, editable
    [100, 'owner', 100, false],
    [100, null, 99, true],
    [100, 'worker', 40, true],
    [50, null, 50, false],
    [50, null, 60, false],
    [50, null, 49, true],
    [50, 'owner', 10, false],
  ])('a member of rank %i edits the role %s of rank %i: %s', (mine, key, rank, editable) => {
    expect(canEditRole({ key, rank }, mine)).toBe(editable);
  });

  it.each([
    [100, { min: 1, max: 99, initial: 40 }],
    [120, { min: 1, max: 99, initial: 40 }],
    [50, { min: 1, max: 49, initial: 40 }],
    [30, { min: 1, max: 29, initial: 29 }],
  ])('rank %i is offered %j', (mine, bounds) => {
    expect(rankBounds(mine)).toEqual(bounds);
  });

  it('groups the catalogue by category in arrival order', () => {
    const rows = [
      { key: 'a', category: 'seguridad' },
      { key: 'b', category: 'archivos' },
      { key: 'c', category: 'seguridad' },
    ];
    expect(groupByCategory(rows).map((g) => [g.category, g.rows.map((r) => r.key)])).toEqual([
      ['seguridad', ['a', 'c']],
      ['archivos', ['b']],
    ]);
  });
});
