// The audit log's date limits (local days, also those of 23 and 25 hours), labels and detail text.
import { afterEach, describe, expect, it } from 'vitest';
import { auditActionLabel, auditBounds, auditDetail } from './audit';

const zone = process.env.TZ;
afterEach(() => {
  process.env.TZ = zone;
});

describe('auditBounds', () => {
  it.each([
    // zone, day, from, to: the whole local day, whatever its length
    ['UTC', '2026-05-10', '2026-05-10T00:00:00.000Z', '2026-05-11T00:00:00.000Z'],
    ['America/Lima', '2026-05-10', '2026-05-10T05:00:00.000Z', '2026-05-11T05:00:00.000Z'],
    // Clocks go back at the end of the day: 25 hours.
    ['America/Santiago', '2026-04-04', '2026-04-04T03:00:00.000Z', '2026-04-05T04:00:00.000Z'],
    ['Europe/Madrid', '2026-10-25', '2026-10-24T22:00:00.000Z', '2026-10-25T23:00:00.000Z'],
    // Clocks go forward: 23 hours, and the next day starts no later than its first instant.
    ['Europe/Madrid', '2026-03-29', '2026-03-28T23:00:00.000Z', '2026-03-29T22:00:00.000Z'],
    ['America/New_York', '2026-03-08', '2026-03-08T05:00:00.000Z', '2026-03-09T04:00:00.000Z'],
    // Santiago's clocks go forward at midnight: the day after starts at its 01:00.
    ['America/Santiago', '2026-09-05', '2026-09-05T04:00:00.000Z', '2026-09-06T04:00:00.000Z'],
  ])('in %s, %s runs from %s to %s', (tz, day, from, to) => {
    process.env.TZ = tz;
    expect(auditBounds(day, day)).toEqual({ from, to });
  });

  it('leaves an empty or malformed date unbounded', () => {
    expect(auditBounds('', '')).toEqual({ from: null, to: null });
    expect(auditBounds('2026-5-1', 'mañana')).toEqual({ from: null, to: null });
  });

  it('crosses months and years', () => {
    process.env.TZ = 'UTC';
    expect(auditBounds('2026-12-31', '2026-12-31').to).toBe('2027-01-01T00:00:00.000Z');
  });
});

describe('auditActionLabel and auditDetail', () => {
  it('names known actions and shows an unknown one by its key', () => {
    expect(auditActionLabel('sessions.revoked')).toBe('cerró todas las sesiones de un usuario');
    expect(auditActionLabel('robot.woke')).toBe('robot.woke');
  });

  it.each([
    [{ email: 'a@b.cl', name: 'Ana' }, 'a@b.cl'],
    [{ name: 'Gerente', subject: 'x' }, 'Gerente'],
    [{ subject: 'No puedo entrar', status: 'open' }, 'No puedo entrar'],
    [{ fields: ['trade_name', 'timezone'], status: 'x' }, 'Campos: trade_name, timezone'],
    [{ status: 'resolved', count: 2 }, 'Estado: resolved'],
    [{ count: 3 }, '3 sesión(es)'],
    [{ count: '3' }, ''],
    [null, ''],
  ])('metadata %j reads %j', (metadata, text) => {
    expect(auditDetail({ metadata })).toBe(text);
  });
});
