import { describe, expect, test } from 'vitest';
import { PLACEHOLDER_SECTIONS } from '../sections';
import { presenceHeader } from './UserMenu';

const LABELS = { available: 'Disponible', away: 'Ausente', dnd: 'No molestar', call: 'En una llamada' };

describe('the presence line of the user menu', () => {
  test.each([
    ['away', 'available', 'Ausente · automático'],
    ['available', 'available', 'Disponible'],
    ['dnd', 'dnd', 'No molestar'],
    ['call', 'busy', 'En una llamada'],
    [null, 'available', null],
  ])('shown %s, chosen %s: %s', (shown, chosen, line) => {
    expect(presenceHeader(shown, chosen, LABELS)).toBe(line);
  });

  test("without the directory's names the chosen presence keeps the name of its choice", () => {
    expect(presenceHeader('busy', 'busy', PLACEHOLDER_SECTIONS.presenceLabels)).toBe('Ocupado');
  });
});
