import { expect, test } from 'vitest';
import { invitationToken, slugify, SLUG_PATTERN } from './slugify';

test.each([
  ['accents and blanks', 'Panadería Ñuñoa  Ltda.', 'panaderia-nunoa-ltda'],
  ['symbols only give nothing', '¡¿@#$%!', ''],
  ['hyphens at both ends are removed', '--Kavix & Cía--', 'kavix-cia'],
  ['digits are kept', 'Taller 3D 2026', 'taller-3d-2026'],
  ['upper case is lowered', 'ACME', 'acme'],
])('slugify: %s', (_name, text, expected) => {
  expect(slugify(text)).toBe(expected);
});

test('a 60-letter name gives 48 characters that the pattern accepts', () => {
  const slug = slugify('a'.repeat(60));
  expect(slug).toHaveLength(48);
  expect(SLUG_PATTERN.test(slug)).toBe(true);
});

test('a cut that ends on a hyphen keeps it, and the pattern refuses it', () => {
  const slug = slugify(`${'a'.repeat(47)} bcd`);
  expect(slug).toBe(`${'a'.repeat(47)}-`);
  expect(SLUG_PATTERN.test(slug)).toBe(false);
});

test.each([
  ['ab', false],
  ['abc', true],
  ['a-c', true],
  ['-ab', false],
  ['ab-', false],
  ['aBc', false],
  ['a'.repeat(49), false],
])('pattern on %s', (slug, ok) => {
  expect(SLUG_PATTERN.test(slug)).toBe(ok);
});

test.each([
  ['full link', 'kavix://invite?token=abc123', 'abc123'],
  ['bare token', '  abc123  ', 'abc123'],
  ['token after another parameter', 'https://x.test/i?a=1&token=zz9', 'zz9'],
  ['the last token= wins', 'kavix://invite?token=one&token=two', 'two'],
  ['parameters after the token are dropped', 'kavix://invite?token=abc&utm=mail#x', 'abc'],
  ['token= not after ? or & is left alone', 'mytoken=abc', 'mytoken=abc'],
])('invitation token: %s', (_name, text, expected) => {
  expect(invitationToken(text)).toBe(expected);
});
