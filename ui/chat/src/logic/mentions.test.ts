import { describe, expect, test } from 'vitest';
import { splitBody } from './body';
import { insertMention, mentionCandidates, mentionQuery, sentMentions } from './mentions';

describe('the mention being typed', () => {
  test.each([
    ['@', ''],
    ['hola @', ''],
    ['hola @an', 'an'],
    ['hola @Ana Ma', 'Ana Ma'],
    ['línea\n@José', 'José'],
    ['@' + 'a'.repeat(30), 'a'.repeat(30)],
    ['@' + 'a'.repeat(31), null],
    ['correo ana@empresa', null],
    ['hola @ana.', null],
    ['hola', null],
  ])('%j gives %j', (text, query) => {
    expect(mentionQuery(text)).toBe(query);
  });

  test('choosing a person replaces the at-sign and query with the full name and a blank', () => {
    expect(insertMention('hola @an', 'Ana Pérez')).toBe('hola @Ana Pérez ');
  });
});

const people = [
  { id: 'u1', full_name: 'Ana Pérez', status: 'active' as const },
  { id: 'u2', full_name: 'Mariana Soto', status: 'active' as const },
  { id: 'u3', full_name: 'Juan Anaya', status: 'suspended' as const },
  ...Array.from({ length: 8 }, (_, i) => ({ id: `p${i}`, full_name: `Persona ${i}`, status: 'active' as const })),
];

describe('people offered for a mention', () => {
  test.each([
    ['public', 'ana', [], ['u2']],
    ['department', '', [], ['u2', 'p0', 'p1', 'p2', 'p3', 'p4']],
    ['private', 'ana', ['u1', 'p0'], []],
    ['group', 'ana', ['u2', 'u3'], ['u2']],
    ['private', '', ['p0', 'p1'], ['p0', 'p1']],
  ] as const)('in a %s conversation, query %j, members %j', (kind, query, memberIds, ids) => {
    const got = mentionCandidates(query, people, { kind, memberIds, selfId: 'u1' });
    expect(got.map((p) => p.id)).toEqual(ids);
  });

  test('no query, no list', () => {
    expect(mentionCandidates(null, people, { kind: 'public', memberIds: [], selfId: null })).toEqual([]);
  });

  test('only remembered people still named after an at-sign are sent', () => {
    const names = new Map([
      ['u1', { full_name: 'Ana Pérez' }],
      ['u2', { full_name: 'Mariana Soto' }],
      ['u9', { full_name: 'Luis' }],
    ]);
    expect(sentMentions('hola @Ana Pérez y Mariana Soto', ['u1', 'u2', 'u7'], names)).toEqual(['u1']);
  });
});

describe('a body as drawn', () => {
  const mentioned = [
    { id: 'u1', name: 'Ana Pérez' },
    { id: 'u2', name: 'Ana' },
  ];
  test.each([
    [
      'visita https://kavix.example/a?b=1.',
      [
        ['text', 'visita '],
        ['link', 'https://kavix.example/a?b=1'],
        ['text', '.'],
      ],
    ],
    [
      '(http://x.test/ruta)!',
      [
        ['text', '('],
        ['link', 'http://x.test/ruta'],
        ['text', ')!'],
      ],
    ],
    [
      '<https://a.test/x>',
      [
        ['text', '<'],
        ['link', 'https://a.test/x>'],
      ],
    ],
    [
      '"https://a.test/q"',
      [
        ['text', '"'],
        ['link', 'https://a.test/q'],
        ['text', '"'],
      ],
    ],
    ['ftp://a.test y https:// solo', [['text', 'ftp://a.test y https:// solo']]],
    [
      'hola @Ana Pérez, mira',
      [
        ['text', 'hola '],
        ['mention', '@Ana Pérez'],
        ['text', ', mira'],
      ],
    ],
    [
      '@Anabel y @Ana',
      [
        ['mention', '@Ana'],
        ['text', 'bel y '],
        ['mention', '@Ana'],
      ],
    ],
    ['@Luis no está', [['text', '@Luis no está']]],
    [
      '<b>no</b> @Ana Pérez https://a.test',
      [
        ['text', '<b>no</b> '],
        ['mention', '@Ana Pérez'],
        ['text', ' '],
        ['link', 'https://a.test'],
      ],
    ],
  ])('%j', (body, parts) => {
    expect(splitBody(body, mentioned).map((p) => [p.kind, p.text])).toEqual(parts);
  });
});
