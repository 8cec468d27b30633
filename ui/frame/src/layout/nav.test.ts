import { expect, test } from 'vitest';
import { badgeText, isUnder, sectionOf, shortcutFor } from './nav';

test.each([
  [0, null],
  [-3, null],
  [1, '1'],
  [99, '99'],
  [100, '99+'],
  [150, '99+'],
])('badge of %i', (count, text) => {
  expect(badgeText(count)).toBe(text);
});

test.each([
  ['/', '/', true],
  ['/chat', '/', false],
  ['/chat', '/chat', true],
  ['/chat/abc', '/chat', true],
  ['/chatear', '/chat', false],
  ['/archivos', '/chat', false],
])('%s is under %s: %s', (pathname, path, expected) => {
  expect(isUnder(pathname, path)).toBe(expected);
});

test.each([
  ['/chat/1', 'chat'],
  ['/chat/2', 'chat'],
  ['/archivos', 'archivos'],
  ['/', ''],
])('section of %s', (pathname, section) => {
  expect(sectionOf(pathname)).toBe(section);
});

test.each([
  ['k', { kind: 'search' }],
  ['K', { kind: 'search' }],
  ['[', { kind: 'back' }],
  [']', { kind: 'forward' }],
  ['1', { kind: 'go', path: '/' }],
  ['3', { kind: 'go', path: '/equipos' }],
  ['6', { kind: 'go', path: '/archivos' }],
  ['7', null],
  ['0', null],
  ['x', null],
])('shortcut %s', (key, action) => {
  expect(shortcutFor(key)).toEqual(action);
});
