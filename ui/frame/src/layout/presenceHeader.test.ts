import { describe, expect, test } from 'vitest';
import { PLACEHOLDER_SECTIONS } from '../sections';
import { presenceHeader } from './UserMenu';

describe('the presence line of the user menu', () => {
  test.each([
    ['away', 'available', 'Ausente · automático'],
    ['available', 'available', 'Disponible'],
    ['dnd', 'dnd', 'No molestar'],
    ['call', 'busy', 'En llamada'],
    [null, 'available', null],
  ])('shown %s, chosen %s: %s', (shown, chosen, line) => {
    expect(presenceHeader(shown, chosen, PLACEHOLDER_SECTIONS.presenceLabels)).toBe(line);
  });
});
