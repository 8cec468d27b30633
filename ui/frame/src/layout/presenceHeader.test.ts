import { describe, expect, test } from 'vitest';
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

  test('without the directory\'s labels the chosen presence keeps its own name', () => {
    expect(presenceHeader('busy', 'busy')).toBe('Ocupado');
  });
});
