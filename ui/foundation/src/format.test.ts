import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { formatBytes, formatDate, shortStamp, timeAgo } from './format';

describe('formatBytes', () => {
  test.each([
    [0, '0 B'],
    [1023, '1023 B'],
    [1024, '1 KB'],
    [1536, '2 KB'],
    [1_048_575, '1.0 MB'],
    [1_048_576, '1.0 MB'],
    [1_572_864, '1.5 MB'],
    [1_073_741_823, '1.0 GB'],
    [1_073_741_824, '1.0 GB'],
    [5.25 * 1024 ** 3, '5.3 GB'],
  ])('%d bytes is %s', (bytes, text) => {
    expect(formatBytes(bytes)).toBe(text);
  });
});

describe('dates in Spanish', () => {
  // Wednesday 14 January 2026, 10:30 local time.
  const now = new Date(2026, 0, 14, 10, 30);
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(now);
  });
  afterEach(() => vi.useRealTimers());

  test.each([
    [new Date(2026, 0, 14, 0, 5), '00:05'],
    [new Date(2026, 0, 13, 23, 59), 'Ayer'],
    [new Date(2026, 0, 13, 0, 0), 'Ayer'],
    [new Date(2026, 0, 12, 23, 59), '12 ene'],
    [new Date(2025, 7, 3, 9, 0), '3 ago'],
  ])('shortStamp of %s is %s', (date, text) => {
    expect(shortStamp(date)).toBe(text);
    expect(shortStamp(date.toISOString())).toBe(text);
  });

  test.each([
    [new Date(2026, 0, 14, 10, 25), 'Hace 5 minutos'],
    [new Date(2026, 0, 14, 8, 30), 'Hace alrededor de 2 horas'],
    [new Date(2026, 0, 11, 10, 30), 'Hace 3 días'],
  ])('timeAgo of %s is %s', (date, text) => {
    expect(timeAgo(date)).toBe(text);
  });

  test('patterns use the Spanish names and weeks that start on Monday', () => {
    expect(formatDate(now, 'EEE')).toBe('mié');
    expect(formatDate(now, "EEEE d 'de' MMMM")).toBe('miércoles 14 de enero');
    expect(formatDate('2026-01-14T10:30:00', 'HH:mm')).toBe('10:30');
    // Sunday 18 January belongs to the week that began on Monday 12 January.
    expect(formatDate(new Date(2026, 0, 18), 'I')).toBe(formatDate(new Date(2026, 0, 12), 'I'));
    expect(formatDate(new Date(2026, 0, 18), 'w')).toBe(formatDate(new Date(2026, 0, 12), 'w'));
    expect(formatDate(new Date(2026, 0, 18), 'w')).not.toBe(formatDate(new Date(2026, 0, 19), 'w'));
    // The first week of a year is the one holding 1 January, even when it falls on a Friday.
    expect(formatDate(new Date(2027, 0, 1), 'w')).toBe('1');
    expect(formatDate(new Date(2026, 11, 31), 'w')).toBe('1');
  });
});
