import { describe, expect, test } from 'vitest';
import { fileIconKind, isTextLike } from './icons';
import { formatFileSize } from './sizes';
import { parseSpace, spaceCode, usageTone } from './spaces';

describe('formatFileSize', () => {
  test.each([
    [0, '0 B'],
    [1023, '1023 B'],
    [1024, '1 KB'],
    [9.5 * 1024 ** 2, '9.5 MB'],
    [10 * 1024 ** 2, '10 MB'],
    [52_428_800, '50 MB'],
    [1024 ** 3, '1.00 GB'],
  ])('%d bytes are %s', (bytes, text) => expect(formatFileSize(bytes)).toBe(text));
});

describe('file types', () => {
  test.each([
    ['text/csv', 'sheet', true],
    ['application/json', 'file', true],
    ['application/pdf', 'text', false],
    ['image/png', 'image', false],
    ['video/mp4', 'media', false],
    ['audio/ogg', 'media', false],
    ['application/vnd.ms-excel', 'sheet', false],
    [null, 'file', false],
    ['', 'file', false],
  ])('%s: icon %s, text preview %s', (mime, icon, text) => {
    expect(fileIconKind(mime)).toBe(icon);
    expect(isTextLike(mime)).toBe(text);
  });
});

describe('spaces', () => {
  test.each([
    [null, 'mios'],
    ['mios', 'mios'],
    ['empresa', 'empresa'],
    ['compartidos', 'compartidos'],
    ['papelera', 'papelera'],
    ['conversaciones', 'conversaciones'],
    ['equipo:u1', 'equipo:u1'],
    ['otra-cosa', 'mios'],
    ['equipo:', 'mios'],
  ])('espacio=%s opens %s', (code, shown) => expect(spaceCode(parseSpace(code))).toBe(shown));

  test.each([
    [95, 'danger'],
    [91, 'danger'],
    [90, 'warning'],
    [80, 'warning'],
    [71, 'warning'],
    [70, 'primary'],
    [0, 'primary'],
  ])('a use of %d %% is %s', (p, tone) => expect(usageTone(p, 100)).toBe(tone));

  test('a quota of 0 counts as full', () => expect(usageTone(0, 0)).toBe('danger'));
});
