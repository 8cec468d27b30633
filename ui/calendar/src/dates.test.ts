import { describe, expect, it } from 'vitest';
import { capitalize, formatShortDate, occurrenceTimeText } from './dates';
import { reminderLabel, toggleReminder } from './reminders';

const local = (m: number, d: number, h = 0, min = 0) => new Date(2026, m - 1, d, h, min).getTime();

describe('texts of the details', () => {
  it.each([
    [
      { start: local(3, 2), end: local(3, 4), event: { all_day: true } },
      'Lunes 2 de marzo – martes 3 de marzo · todo el día',
    ],
    [{ start: local(3, 3), end: local(3, 4), event: { all_day: true } }, 'Martes 3 de marzo · todo el día'],
    [
      { start: local(3, 3, 9, 5), end: local(3, 3, 10, 30), event: { all_day: false } },
      'Martes 3 de marzo · 09:05 – 10:30',
    ],
  ])('time text %#', (o, text) => {
    expect(capitalize(occurrenceTimeText(o))).toBe(text);
  });

  it.each([
    [0, 'Al comenzar'],
    [60, '1 hora antes'],
    [1440, '1 día antes'],
    [45, '45 min antes'],
  ])('reminder of %i minutes', (m, label) => {
    expect(reminderLabel(m)).toBe(label);
  });

  it('keeps the chosen reminders ascending', () => {
    expect(toggleReminder([10, 60], 5)).toEqual([5, 10, 60]);
    expect(toggleReminder([5, 10, 60], 10)).toEqual([5, 60]);
  });

  it('writes a short date', () => {
    expect(formatShortDate(local(3, 3))).toBe('3 mar 2026');
  });
});
