import { expect, test } from 'vitest';
import { avatarExtension, avatarPath, deviceLabel, isAcceptableAvatar } from './profileHelpers';

test.each([
  ['a 6 MB image', { type: 'image/png', size: 6 * 1024 * 1024 }, false],
  ['a PDF', { type: 'application/pdf', size: 1000 }, false],
  ['exactly 5 MB', { type: 'image/jpeg', size: 5_242_880 }, true],
  ['one byte over', { type: 'image/jpeg', size: 5_242_881 }, false],
  ['no type', { type: '', size: 10 }, false],
])('picture acceptance: %s', (_name, file, ok) => {
  expect(isAcceptableAvatar(file)).toBe(ok);
});

test.each([
  ['Foto.JPG', 'jpg'],
  ['retrato', 'retrato'],
  ['Retrato', 'retrato'],
  ['foto.', 'png'],
  ['archivo.tar.GZ', 'gz'],
  ['mi foto?#.p n/g', 'png'],
  ['cara.jpé', 'jp'],
])('extension of %s', (name, ext) => {
  expect(avatarExtension(name)).toBe(ext);
});

test('object path: user id, slash, uuid, point, extension', () => {
  expect(avatarPath('u-1', 'Yo.PNG', '1234')).toBe('u-1/1234.png');
});

test.each([
  ['Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)', 'Mac'],
  ['x'.repeat(80), 'x'.repeat(60)],
  [null, 'Dispositivo'],
  ['', 'Dispositivo'],
])('device of %s', (ua, label) => {
  expect(deviceLabel(ua)).toBe(label);
});
