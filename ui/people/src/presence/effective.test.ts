import { describe, expect, test } from 'vitest';
import { effectivePresence } from './effective';

describe('the shown presence', () => {
  test.each([
    ['available', null, 'offline'],
    ['dnd', null, 'offline'],
    ['dnd', { idle: false, call: true }, 'dnd'],
    ['busy', { idle: false, call: true }, 'call'],
    ['available', { idle: false, call: true }, 'call'],
    ['busy', { idle: true, call: false }, 'busy'],
    ['available', { idle: true, call: false }, 'away'],
    ['away', { idle: false, call: false }, 'away'],
    ['available', { idle: false, call: false }, 'available'],
    [null, { idle: false, call: false }, 'available'],
  ] as const)('chosen %s, live %j: %s', (chosen, live, shown) => {
    expect(effectivePresence(chosen, live)).toBe(shown);
  });
});
