import { describe, expect, test } from 'vitest';
import {
  backendQuery,
  foldText,
  matchPeople,
  moveHighlight,
  rankResults,
  type FoundConversation,
  type FoundMessage,
  type SearchPerson,
} from './results';

const person = (id: string, full_name: string, extra: Partial<SearchPerson> = {}): SearchPerson => ({
  id,
  full_name,
  email: `${id}@kavix.test`,
  job_title: null,
  status: 'active',
  ...extra,
});

describe('people in the palette', () => {
  const people = [
    person('u1', 'Ana Pérez', { job_title: 'Diseñadora' }),
    person('u2', 'José Núñez'),
    person('u3', 'Anabel Ruiz', { status: 'suspended' }),
    person('u4', 'Luis Soto', { email: 'ana.soto@kavix.test' }),
  ];

  test.each([
    ['a name without its accent', 'jose nunez', ['u2']],
    ['an accented query', 'PÉREZ', ['u1']],
    ['the e-mail', 'ana.soto', ['u4']],
    ['the job title', 'disenad', ['u1']],
    ['the directory order, suspended members left out', 'ana', ['u1', 'u4']],
  ])('finds by %s', (_what, query, ids) => {
    expect(matchPeople(people, query, null).map((r) => r.userId)).toEqual(ids);
  });

  test('the user is marked, the second line is the job title or else the e-mail, six at most', () => {
    const [self, other] = matchPeople(people, 'ana', 'u1');
    expect(self).toMatchObject({ key: 'pu1', title: 'Ana Pérez (tú)', subtitle: 'Diseñadora' });
    expect(other).toMatchObject({ title: 'Luis Soto', subtitle: 'ana.soto@kavix.test' });
    const many = Array.from({ length: 9 }, (_, i) => person(`x${i}`, `Equipo ${i}`));
    expect(matchPeople(many, 'equipo', null)).toHaveLength(6);
  });

  test('folding lowers the case and drops the accents only', () => {
    expect(foldText('ÁÉÍÓÚ Ñandú Über')).toBe('aeiou nandu uber');
  });
});

describe('the ranked list', () => {
  const conversations: FoundConversation[] = [
    { id: 'c1', name: 'ventas', kind: 'public' },
    { id: 'c2', name: 'dirección', kind: 'private' },
    { id: 'c3', name: 'Proyecto', kind: 'group' },
    { id: 'c4', name: 'rrhh', kind: 'department' },
  ];
  const message = (id: string, name: string | null): FoundMessage => ({
    id,
    body: 'x'.repeat(200),
    created_at: '2020-01-03T10:00:00Z',
    conversation_id: `conv-${id}`,
    conversation: { name, kind: name ? 'public' : 'dm' },
  });

  test('people first, then conversations, then messages, each with its line, icon and path', () => {
    const people = matchPeople([person('u1', 'Ana')], 'ana', null);
    const results = rankResults(people, conversations, [message('m1', 'ventas'), message('m2', null)]);
    expect(results.map((r) => [r.key, r.title.slice(0, 12), r.subtitle, r.icon ?? null, r.path ?? null])).toEqual([
      ['pu1', 'Ana', 'u1@kavix.test', null, null],
      ['cc1', '#ventas', 'Canal público', 'hash', '/chat/c1'],
      ['cc2', '#dirección', 'Canal privado', 'lock', '/chat/c2'],
      ['cc3', 'Proyecto', 'Grupo', 'hash', '/chat/c3'],
      ['cc4', '#rrhh', 'Canal de departamento', 'hash', '/chat/c4'],
      ['mm1', 'xxxxxxxxxxxx', '#ventas · 3 ene', 'message', '/chat/conv-m1?m=m1'],
      ['mm2', 'xxxxxxxxxxxx', 'Mensaje directo · 3 ene', 'message', '/chat/conv-m2?m=m2'],
    ]);
    expect(results[5]!.title).toHaveLength(120);
  });

  test('at most six conversations and eight messages', () => {
    const many = Array.from({ length: 10 }, (_, i) => ({ id: `c${i}`, name: `n${i}`, kind: 'public' }));
    const messages = Array.from({ length: 10 }, (_, i) => message(`m${i}`, 'n'));
    const kinds = rankResults([], many, messages).map((r) => r.kind);
    expect(kinds.filter((k) => k === 'conversation')).toHaveLength(6);
    expect(kinds.filter((k) => k === 'message')).toHaveLength(8);
  });

  test.each([
    ['(hola), 50%', ' hola   50 '],
    ['sin cambios', 'sin cambios'],
  ])('the backend gets %j as %j', (query, sent) => {
    expect(backendQuery(query)).toBe(sent);
  });
});

describe('the highlight', () => {
  test.each<[number, 'ArrowDown' | 'ArrowUp', number, number]>([
    [0, 'ArrowDown', 3, 1],
    [2, 'ArrowDown', 3, 2],
    [1, 'ArrowUp', 3, 0],
    [0, 'ArrowUp', 3, 0],
    [0, 'ArrowDown', 0, 0],
  ])('from %i, %s over %i results, goes to %i', (from, key, count, to) => {
    expect(moveHighlight(from, key, count)).toBe(to);
  });
});
