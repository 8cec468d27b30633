import { describe, expect, it } from 'vitest';
import { eventCategory, pendingInvitations } from './CalendarPage';
import { eventRow } from './testing/events';
import type { AttendeeResponse } from './types';

const now = Date.parse('2026-06-01T12:00:00Z');

describe('categories and pending invitations', () => {
  const responses = new Map<string, AttendeeResponse>([
    ['inv', 'pending'],
    ['own', 'accepted'],
    ['old', 'pending'],
    ['series', 'pending'],
    ['ended', 'pending'],
    ['done', 'accepted'],
  ]);
  const rows = [
    eventRow({ id: 'inv', created_by: 'u2', ends_at: '2026-06-02T10:00:00.000Z' }),
    eventRow({ id: 'own', created_by: 'u1', ends_at: '2026-06-02T10:00:00.000Z' }),
    eventRow({ id: 'old', created_by: 'u2', ends_at: '2026-05-02T10:00:00.000Z' }),
    eventRow({ id: 'series', created_by: 'u2', ends_at: '2025-01-02T10:00:00.000Z', rrule: 'FREQ=WEEKLY;INTERVAL=1' }),
    eventRow({
      id: 'ended',
      created_by: 'u2',
      ends_at: '2025-01-02T10:00:00.000Z',
      rrule: 'FREQ=DAILY;INTERVAL=1',
      recurrence_until: '2026-01-01T00:00:00.000Z',
    }),
    eventRow({ id: 'done', created_by: 'u2', ends_at: '2026-06-02T10:00:00.000Z' }),
  ];

  it('counts unanswered invitations still to come, series by their end', () => {
    expect(pendingInvitations(rows, responses, 'u1', now)).toBe(2);
  });

  it.each([
    [
      eventRow({ created_by: 'u2', calendar: 'org' }),
      'invited',
      new Map<string, AttendeeResponse>([['e1', 'accepted']]),
    ],
    [eventRow({ created_by: 'u2', calendar: 'org' }), 'org', new Map<string, AttendeeResponse>()],
    [eventRow({ created_by: 'u1', calendar: 'org' }), 'org', new Map<string, AttendeeResponse>([['e1', 'accepted']])],
    [eventRow({ created_by: 'u1' }), 'personal', new Map<string, AttendeeResponse>()],
  ])('category %#', (row, category, r) => {
    expect(eventCategory(row, 'u1', r)).toBe(category);
  });
});
