import { describe, expect, it } from 'vitest';
import { buildRecord, checkForm, initialForm, saveEvent, type EditorBase, type EditorForm } from './editor';
import { ruleToRecurrence } from './recurrence';
import { eventRow } from './testing/events';
import { FakeClient } from '@ui/foundation/src/testing/fakeClient';
import type { CalendarEvent } from './types';

const NEW: EditorBase = { event: null, occurrence: null, scope: null, attendees: [], reminders: [], recurrence: null };

function form(over: Partial<EditorForm> = {}): EditorForm {
  return {
    title: 'Revisión',
    calendar: 'personal',
    allDay: false,
    startDate: '2026-03-04',
    startTime: '09:00',
    endDate: '2026-03-04',
    endTime: '10:00',
    zone: 'Europe/Madrid',
    location: '',
    description: '',
    recurrence: { freq: 'none', interval: 1, byweekday: [], until: '' },
    attendees: [],
    reminders: [10],
    meeting: false,
    ...over,
  };
}

function editBase(ev: CalendarEvent, scope: 'this' | 'all', start = Date.parse(ev.starts_at)): EditorBase {
  return {
    event: ev,
    occurrence: { key: `${ev.id}:${start}`, event: ev, start, end: start + 3_600_000, recurring: !!ev.rrule },
    scope,
    attendees: [],
    reminders: [],
    recurrence: scope === 'all' ? ruleToRecurrence(ev.rrule, ev.recurrence_until, ev.timezone) : null,
  };
}

const answerId = (id: string) => (q: { op: string; table: string }) =>
  q.op === 'insert' && q.table === 'calendar_events' ? { data: { id } } : { data: [] };

describe('the form and its record', () => {
  it.each([
    [form({ title: '  ' }), 'Escribe un título.'],
    [form({ endTime: '08:59' }), 'El término debe ser posterior al inicio.'],
    [form({ endTime: '09:00' }), null],
  ])('checks %#', (f, message) => {
    expect(checkForm(f)).toBe(message);
  });

  it.each([
    [
      'weekly without days takes the start weekday',
      form({ recurrence: { freq: 'weekly', interval: 1, byweekday: [], until: '' } }),
      { rrule: 'FREQ=WEEKLY;INTERVAL=1;BYDAY=WE', recurrence_until: null },
    ],
    [
      'an end date is 23:59 of the zone',
      form({ recurrence: { freq: 'daily', interval: 0, byweekday: [], until: '2026-06-30' } }),
      { rrule: 'FREQ=DAILY;INTERVAL=1', recurrence_until: '2026-06-30T21:59:00.000Z' },
    ],
    [
      'all day in Santiago to 00:00 of the day after',
      form({ allDay: true, zone: 'America/Santiago', startDate: '2026-03-10', endDate: '2026-03-12' }),
      { starts_at: '2026-03-10T03:00:00.000Z', ends_at: '2026-03-13T03:00:00.000Z', all_day: true },
    ],
    [
      'empty texts are null',
      form({ location: '  ', description: '' }),
      { location: null, description: null, title: 'Revisión' },
    ],
  ])('%s', (_name, f, expected) => {
    expect(buildRecord(f, NEW)).toMatchObject(expected);
  });

  it('shows an all-day event again with its last day', () => {
    const ev = eventRow({
      all_day: true,
      timezone: 'America/Santiago',
      starts_at: '2026-03-10T03:00:00.000Z',
      ends_at: '2026-03-13T03:00:00.000Z',
    });
    const f = initialForm({ mode: 'edit', occurrence: editBase(ev, 'all').occurrence!, scope: 'all' }, 'UTC');
    expect([f.startDate, f.endDate]).toEqual(['2026-03-10', '2026-03-12']);
  });

  it.each([
    [
      'a day whose midnight is skipped',
      '2026-09-06',
      '2026-09-06',
      '2026-09-06T04:00:00.000Z',
      '2026-09-07T03:00:00.000Z',
    ],
    [
      'ending the day before a skipped midnight',
      '2026-09-04',
      '2026-09-05',
      '2026-09-04T04:00:00.000Z',
      '2026-09-06T04:00:00.000Z',
    ],
    [
      'a day whose midnight is repeated',
      '2026-04-05',
      '2026-04-05',
      '2026-04-05T04:00:00.000Z',
      '2026-04-06T04:00:00.000Z',
    ],
  ])('all day in Santiago on %s starts on its own day, and saved unchanged stays there', (_n, from, to, start, end) => {
    const f = form({ allDay: true, zone: 'America/Santiago', startDate: from, endDate: to });
    const record = buildRecord(f, NEW);
    expect([record.starts_at, record.ends_at]).toEqual([start, end]);
    const ev = eventRow({ all_day: true, timezone: 'America/Santiago', starts_at: start, ends_at: end });
    const again = initialForm({ mode: 'edit', occurrence: editBase(ev, 'all').occurrence!, scope: 'all' }, 'UTC');
    expect([again.startDate, again.endDate]).toEqual([from, to]);
    const saved = buildRecord({ ...f, ...again }, editBase(ev, 'all'));
    expect([saved.starts_at, saved.ends_at]).toEqual([start, end]);
  });

  it('the meeting box starts on for one occurrence of a series with a meeting', () => {
    const ev = eventRow({ meeting_id: 'm1', rrule: 'FREQ=WEEKLY;INTERVAL=1' });
    const f = initialForm({ mode: 'edit', occurrence: editBase(ev, 'this').occurrence!, scope: 'this' }, 'UTC');
    expect(f.meeting).toBe(true);
  });

  it('keeps the stored end and rule of a series whose repetition was not touched', () => {
    // Cut by "this and the following" at 09:00 local: the end is 08:59:59, not 23:59 of that day.
    const ev = eventRow({
      timezone: 'Europe/Madrid',
      starts_at: '2026-03-02T08:00:00.000Z',
      ends_at: '2026-03-02T09:00:00.000Z',
      rrule: 'FREQ=DAILY;INTERVAL=1;COUNT=30',
      recurrence_until: '2026-03-10T07:59:59.000Z',
    });
    const base = editBase(ev, 'all');
    const f = {
      ...initialForm({ mode: 'edit', occurrence: base.occurrence!, scope: 'all' }, 'UTC'),
      title: 'Otro título',
    };
    expect(buildRecord(f, base)).toMatchObject({
      rrule: 'FREQ=DAILY;INTERVAL=1;COUNT=30',
      recurrence_until: '2026-03-10T07:59:59.000Z',
    });
    // A changed repetition is written from the form.
    const changed = { ...f, recurrence: { ...f.recurrence, interval: 2, until: '2026-03-20' } };
    expect(buildRecord(changed, base)).toMatchObject({
      rrule: 'FREQ=DAILY;INTERVAL=2',
      recurrence_until: '2026-03-20T22:59:00.000Z',
    });
  });
});

describe('saveEvent', () => {
  it("creates an event, its attendees, the organiser's acceptance and the reminders", async () => {
    const fake = new FakeClient(answerId('new-1'));
    const id = await saveEvent(fake.client, form({ attendees: ['u2'] }), NEW, 'org-1', 'u1');
    expect(id).toBe('new-1');
    expect(fake.writes().map((q) => [q.table, q.op, q.values])).toEqual([
      [
        'calendar_events',
        'insert',
        expect.objectContaining({ org_id: 'org-1', created_by: 'u1', starts_at: '2026-03-04T08:00:00.000Z' }),
      ],
      ['event_attendees', 'insert', [{ event_id: 'new-1', user_id: 'u2', org_id: 'org-1' }]],
      ['event_attendees', 'upsert', { event_id: 'new-1', user_id: 'u1', org_id: 'org-1', response: 'accepted' }],
      ['event_reminders', 'insert', [{ event_id: 'new-1', user_id: 'u1', org_id: 'org-1', minutes_before: 10 }]],
    ]);
  });

  it('writes no attendee row without attendees', async () => {
    const fake = new FakeClient(answerId('new-2'));
    await saveEvent(fake.client, form({ reminders: [] }), NEW, 'org-1', 'u1');
    expect(fake.writes().map((q) => q.table)).toEqual(['calendar_events']);
  });

  it('detaches one occurrence: the series excludes it, a new row without rule carries the people anew', async () => {
    const ev = eventRow({ rrule: 'FREQ=WEEKLY;INTERVAL=1', exdates: ['2026-02-23T12:00:00.000Z'] });
    const fake = new FakeClient(answerId('detached'));
    const base = editBase(ev, 'this', Date.parse('2026-03-03T12:00:00.000Z'));
    await saveEvent(fake.client, form({ attendees: ['u2', 'u3'] }), base, 'org-1', 'u1');
    const w = fake.writes();
    expect(w[0]).toMatchObject({
      table: 'calendar_events',
      op: 'update',
      filters: { id: 'e1' },
      values: { exdates: ['2026-02-23T12:00:00.000Z', '2026-03-03T12:00:00.000Z'] },
    });
    expect(w[1]).toMatchObject({
      table: 'calendar_events',
      op: 'insert',
      values: { rrule: null, recurrence_until: null, created_by: 'u1' },
    });
    expect(w[2]).toMatchObject({
      table: 'event_attendees',
      op: 'insert',
      values: [{ user_id: 'u2' }, { user_id: 'u3' }],
    });
  });

  it("changes only the differences of people and reminders, never the organiser's row", async () => {
    const ev = eventRow({ created_by: 'u9' });
    const base = { ...editBase(ev, 'all'), attendees: ['u2', 'u3'], reminders: [{ id: 'r10', minutes_before: 10 }] };
    const fake = new FakeClient();
    await saveEvent(fake.client, form({ attendees: ['u3', 'u4'], reminders: [1440] }), base, 'org-1', 'u1');
    expect(fake.writes().map((q) => [q.table, q.op, q.values ?? q.filters])).toEqual([
      ['calendar_events', 'update', expect.objectContaining({ title: 'Revisión' })],
      ['event_attendees', 'insert', [{ event_id: 'e1', user_id: 'u4', org_id: 'org-1' }]],
      ['event_attendees', 'delete', { event_id: 'e1', 'user_id in': ['u2'] }],
      ['event_attendees', 'upsert', expect.objectContaining({ user_id: 'u1' })],
      ['event_reminders', 'delete', { 'id in': ['r10'] }],
      ['event_reminders', 'insert', [{ event_id: 'e1', user_id: 'u1', org_id: 'org-1', minutes_before: 1440 }]],
    ]);
  });

  it.each([
    [
      'a new event with the box on gets its meeting, and the organiser accepts',
      NEW,
      true,
      ['create_meeting_for_event'],
      true,
    ],
    ['an event with a meeting has it updated', 'meeting-all', true, ['sync_meeting_from_event'], true],
    [
      'one occurrence detached from a series with a meeting gets a meeting of its own',
      'meeting-this',
      true,
      ['create_meeting_for_event'],
      true,
    ],
    ['one occurrence detached with the box switched off makes none', 'meeting-this', false, [], false],
  ] as const)('%s', async (_name, which, meeting, calls, accepted) => {
    const ev = eventRow({ meeting_id: 'm1', rrule: 'FREQ=WEEKLY;INTERVAL=1' });
    const base = which === NEW ? NEW : editBase(ev, which === 'meeting-all' ? 'all' : 'this');
    const fake = new FakeClient(answerId('x'));
    await saveEvent(fake.client, form({ meeting, reminders: [] }), base, 'org-1', 'u1');
    expect(fake.queries.filter((q) => q.op === 'rpc').map((q) => q.table)).toEqual(calls);
    expect(fake.queries.some((q) => q.op === 'upsert')).toBe(accepted);
  });

  it('ends the save at a refused write and ignores a refused removal', async () => {
    const refused = new FakeClient((q) =>
      q.op === 'insert' && q.table === 'event_reminders'
        ? { error: { message: 'new row violates row-level security policy' } }
        : q.op === 'delete'
          ? { error: { message: 'x' } }
          : { data: { id: 'n' } },
    );
    const base = { ...editBase(eventRow(), 'all'), attendees: ['u2'] };
    await expect(saveEvent(refused.client, form({ attendees: [] }), base, 'org-1', 'u1')).rejects.toMatchObject({
      message: 'new row violates row-level security policy',
    });
  });
});
