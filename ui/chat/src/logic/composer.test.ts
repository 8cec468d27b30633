import { afterEach, describe, expect, test } from 'vitest';
import { MAX_UPLOAD_BYTES } from '@ui/files/src';
import { addFiles, clearDraft, readDraft, remainingText, writeDraft } from './composer';
import { channelSlug, renamedName } from './names';

const file = (name: string, size: number) => {
  const f = new File([], name);
  Object.defineProperty(f, 'size', { value: size });
  return f;
};

describe('the composer', () => {
  afterEach(() => localStorage.clear());

  test('a draft is kept per conversation, raw, until it is cleared', () => {
    writeDraft('c1', '  hola \n');
    writeDraft('c2', 'otra');
    expect(localStorage.getItem('kavix-draft:c1')).toBe('  hola \n');
    expect(readDraft('c1')).toBe('  hola \n');
    clearDraft('c1');
    expect(readDraft('c1')).toBe('');
    expect(readDraft('c2')).toBe('otra');
  });

  test('twelve valid files keep the first ten', () => {
    const got = addFiles(
      [],
      Array.from({ length: 12 }, (_, i) => file(`f${i}`, 10)),
    );
    expect(got.files.map((f) => f.name)).toEqual(Array.from({ length: 10 }, (_, i) => `f${i}`));
    expect(got.tooLarge).toBeNull();
  });

  test('an empty and an oversized file beside two valid ones: the large one is named, the valid ones kept', () => {
    const got = addFiles(
      [file('ya', 1)],
      [file('vacio', 0), file('a', 5), file('grande', 60 * 1024 * 1024), file('b', MAX_UPLOAD_BYTES)],
    );
    expect(got.files.map((f) => f.name)).toEqual(['ya', 'a', 'b']);
    expect(got.tooLarge?.name).toBe('grande');
  });

  test.each([
    ['nothing typed meanwhile', 'hola', 'hola', ''],
    ['text added after what was sent', 'hola', 'hola y otra cosa', 'y otra cosa'],
    ['a new line added after', 'hola', 'hola\nsegunda', 'segunda'],
    ['the text rewritten meanwhile stays whole', 'hola', 'adiós', 'adiós'],
  ])('after a send, %s', (_, sent, now, left) => {
    expect(remainingText(sent, now)).toBe(left);
  });
});

describe('channel names', () => {
  test.each([
    ['  Proyecto    ANDES  ', 'proyecto-andes'],
    ['¡Hola! Ñandú Über café', 'hola-ñandú-über-café'],
    ['#', ''],
    ['ventas_2026 / norte', 'ventas_2026--norte'],
  ])('at creation %j becomes %j', (typed, slug) => {
    expect(channelSlug(typed)).toBe(slug);
  });

  test.each([
    ['public', '  ¡Hola!  Mundo ', '¡hola!-mundo'],
    ['group', '  Viaje a Chiloé ', 'Viaje a Chiloé'],
    ['group', '   ', null],
  ])('renaming a %s: %j becomes %j', (kind, typed, name) => {
    expect(renamedName(kind, typed)).toBe(name);
  });
});
