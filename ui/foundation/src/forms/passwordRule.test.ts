import { expect, test } from 'vitest';
import { checkPasswordRule } from './passwordRule';

const SHORT = 'Al menos 10 caracteres.';
const MIX = 'Incluye mayúsculas, minúsculas y números.';

test.each([
  ['nine characters', 'Abcdefg12', SHORT],
  ['empty', '', SHORT],
  ['ten with lower case and a digit, no capital', 'abcdefghi1', MIX],
  ['no digit', 'Abcdefghij', MIX],
  ['no lower case', 'ABCDEFGHI1', MIX],
  ['accented capitals do not count as lower case', 'ÁÉÍÓÚÑ1234', MIX],
  ['accented lower case does not count as lower case', 'ÁÉÍÓÚÑ123á', MIX],
  ['ñ does not count as a letter of either case', 'ñññññA1234', MIX],
  ['ten characters meeting the rule', 'Abcdefgh12', null],
  ['long passphrase with blanks', 'una Frase larga 2026', null],
])('%s', (_name, text, expected) => {
  expect(checkPasswordRule(text)).toBe(expected);
});
