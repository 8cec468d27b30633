// Calendar rows through the official client: who reads which events (own, company calendar,
// invited), who writes them, attendees answering for themselves, each user's reminders, firing a
// reminder once per occurrence, busy times without titles, and the invitation notification.
import { randomUUID } from 'node:crypto';
import type { SupabaseClient } from '@supabase/supabase-js';
import { beforeAll, describe, expect, it } from 'vitest';
import { newClient, signedInUser, type TestUser } from './support';

async function newCompany(owner: TestUser, name: string): Promise<string> {
  const { data, error } = await owner.client.rpc('create_organization', {
    p_legal_name: `${name} S.L.`,
    p_trade_name: name,
    p_slug: `cal-${randomUUID().slice(0, 12)}`,
    p_tax_id: null,
    p_timezone: 'Europe/Madrid',
    p_contact_email: null,
    p_contact_phone: null,
    p_country: null,
  });
  expect(error).toBeNull();
  return data as string;
}

async function addWorker(org: string, user: TestUser) {
  const admin = newClient('service');
  const role = await admin.from('roles').select('id').eq('org_id', org).eq('key', 'worker').single();
  expect(role.error).toBeNull();
  expect(
    (await admin.from('memberships').insert({ user_id: user.id, org_id: org, role_id: role.data!.id })).error,
  ).toBeNull();
}

const HOUR = 3_600_000;

async function newEvent(who: TestUser, org: string, over: Record<string, unknown> = {}): Promise<string> {
  const start = Date.now() + 2 * HOUR;
  const { data, error } = await who.client
    .from('calendar_events')
    .insert({
      org_id: org,
      created_by: who.id,
      title: 'Revisión',
      calendar: 'personal',
      all_day: false,
      starts_at: new Date(start).toISOString(),
      ends_at: new Date(start + HOUR).toISOString(),
      timezone: 'Europe/Madrid',
      location: null,
      description: null,
      rrule: null,
      recurrence_until: null,
      ...over,
    })
    .select('id')
    .single();
  expect(error).toBeNull();
  return (data as { id: string }).id;
}

const visibleIds = async (client: SupabaseClient, org: string) => {
  const { data, error } = await client.from('calendar_events').select('id').eq('org_id', org);
  expect(error).toBeNull();
  return (data ?? []).map((r) => r.id as string).sort();
};

let owner: TestUser; // holds calendar.org_manage
let ana: TestUser; // worker
let bruno: TestUser; // worker
let outsider: TestUser; // owner of another company
let org: string;
let otherOrg: string;

beforeAll(async () => {
  const users = await Promise.all(['cal-owner', 'cal-ana', 'cal-bruno', 'cal-out'].map((p) => signedInUser(p)));
  [owner, ana, bruno, outsider] = users as [TestUser, TestUser, TestUser, TestUser];
  org = await newCompany(owner, 'Calendario');
  otherOrg = await newCompany(outsider, 'Ajena');
  await addWorker(org, ana);
  await addWorker(org, bruno);
});

describe('who reads which events', () => {
  it('shows own events, the company calendar and invitations, to members only', async () => {
    const personal = await newEvent(ana, org);
    const company = await newEvent(owner, org, { calendar: 'org' });
    const invite = await newEvent(owner, org);
    expect(
      (await owner.client.from('event_attendees').insert({ event_id: invite, user_id: bruno.id, org_id: org })).error,
    ).toBeNull();

    const seen = async (u: TestUser) =>
      (await visibleIds(u.client, org)).filter((id) => [personal, company, invite].includes(id));
    expect(await seen(ana)).toEqual([personal, company].sort());
    expect(await seen(bruno)).toEqual([company, invite].sort());
    expect(await seen(owner)).toEqual([company, invite].sort());
    expect(await visibleIds(outsider.client, org)).toEqual([]);
    // Another company's calendar stays its own.
    const foreign = await newEvent(outsider, otherOrg, { calendar: 'org' });
    expect(await visibleIds(ana.client, otherOrg)).toEqual([]);
    expect(await visibleIds(outsider.client, otherOrg)).toEqual([foreign]);

    // Attendee lists follow the event: bruno sees the invitation's list, ana does not.
    const list = async (u: TestUser) =>
      (await u.client.from('event_attendees').select('user_id').eq('event_id', invite)).data;
    expect(await list(bruno)).toEqual([{ user_id: bruno.id }]);
    expect(await list(ana)).toEqual([]);
  });

  it('answers an embed of a reminder whose event is hidden with no event', async () => {
    const id = await newEvent(ana, org);
    expect(
      (
        await ana.client
          .from('event_reminders')
          .insert({ event_id: id, user_id: ana.id, org_id: org, minutes_before: 10 })
      ).error,
    ).toBeNull();
    const { data } = await ana.client.from('event_reminders').select('id,event:calendar_events(id)').eq('event_id', id);
    expect(data).toEqual([{ id: expect.any(String), event: { id } }]);
    // Nobody else reads ana's reminders.
    expect((await owner.client.from('event_reminders').select('id').eq('event_id', id)).data).toEqual([]);
  });
});

describe('who writes', () => {
  it('refuses each forbidden insert by its code', async () => {
    const own = await newEvent(owner, org);
    const start = new Date(Date.now() + HOUR).toISOString();
    const row = { org_id: org, title: 'X', starts_at: start, ends_at: start, timezone: 'UTC' };
    const refusals: [string, PromiseLike<{ error: { code?: string } | null }>, string][] = [
      [
        'a company-calendar event without the permission',
        ana.client.from('calendar_events').insert({ ...row, created_by: ana.id, calendar: 'org' }),
        '42501',
      ],
      [
        "an event in another person's name",
        ana.client.from('calendar_events').insert({ ...row, created_by: bruno.id }),
        '42501',
      ],
      [
        'an event in a company one is not in',
        outsider.client.from('calendar_events').insert({ ...row, created_by: outsider.id }),
        '42501',
      ],
      [
        'an end before the start',
        ana.client.from('calendar_events').insert({
          ...row,
          created_by: ana.id,
          ends_at: new Date(Date.parse(start) - 60_000).toISOString(),
        }),
        '23514',
      ],
      ['an empty title', ana.client.from('calendar_events').insert({ ...row, created_by: ana.id, title: '' }), '23514'],
      [
        'inviting to an event one does not manage',
        ana.client.from('event_attendees').insert({ event_id: own, user_id: ana.id, org_id: org }),
        '42501',
      ],
      [
        'inviting someone outside the company',
        owner.client.from('event_attendees').insert({ event_id: own, user_id: outsider.id, org_id: org }),
        '42501',
      ],
      [
        'answering for the invited member',
        owner.client
          .from('event_attendees')
          .insert({ event_id: own, user_id: ana.id, org_id: org, response: 'accepted' }),
        '42501',
      ],
      [
        'a reminder on an event one does not see',
        bruno.client
          .from('event_reminders')
          .insert({ event_id: own, user_id: bruno.id, org_id: org, minutes_before: 5 }),
        '42501',
      ],
      [
        'a reminder for someone else',
        owner.client.from('event_reminders').insert({ event_id: own, user_id: ana.id, org_id: org, minutes_before: 5 }),
        '42501',
      ],
      [
        'a status written by the client',
        owner.client.from('calendar_events').update({ status: 'cancelled' }).eq('id', own),
        '42501',
      ],
    ];
    for (const [what, call, code] of refusals) expect((await call).error?.code, what).toBe(code);
  });

  it('lets only the creator, and managers of the company calendar, change and delete', async () => {
    const personal = await newEvent(owner, org);
    const company = await newEvent(bruno, org, { calendar: 'personal' });
    const orgEvent = await newEvent(owner, org, { calendar: 'org' });
    // Filtered away by the rules: nothing changes.
    const attempt = async (u: TestUser, id: string) =>
      (await u.client.from('calendar_events').update({ title: 'Cambiado' }).eq('id', id).select('id')).data;
    expect(await attempt(ana, personal)).toEqual([]);
    expect(await attempt(ana, orgEvent)).toEqual([]);
    expect(await attempt(owner, company)).toEqual([]);
    expect(await attempt(bruno, company)).toEqual([{ id: company }]);
    expect(await attempt(owner, orgEvent)).toEqual([{ id: orgEvent }]);
    expect((await ana.client.from('calendar_events').delete().eq('id', orgEvent).select('id')).data).toEqual([]);
    // Moving one's own event into the company calendar needs the permission.
    expect((await bruno.client.from('calendar_events').update({ calendar: 'org' }).eq('id', company)).error?.code).toBe(
      '42501',
    );
    expect((await owner.client.from('calendar_events').delete().eq('id', orgEvent).select('id')).data).toEqual([
      { id: orgEvent },
    ]);
  });

  it('lets attendees answer and leave for themselves only, and notifies the invited', async () => {
    const id = await newEvent(owner, org, { title: 'Planificación' });
    expect(
      (
        await owner.client.from('event_attendees').insert([
          { event_id: id, user_id: ana.id, org_id: org },
          { event_id: id, user_id: bruno.id, org_id: org },
        ])
      ).error,
    ).toBeNull();
    expect(
      (
        await owner.client
          .from('event_attendees')
          .upsert(
            { event_id: id, user_id: owner.id, org_id: org, response: 'accepted' },
            { onConflict: 'event_id,user_id', ignoreDuplicates: true },
          )
      ).error,
    ).toBeNull();

    const notif = await ana.client
      .from('notifications')
      .select('kind,title,link')
      .eq('org_id', org)
      .eq('kind', 'event_invite');
    expect(notif.data).toContainEqual({
      kind: 'event_invite',
      title: 'Invitación: Planificación',
      link: { event_id: id },
    });
    expect(
      (await owner.client.from('notifications').select('id').eq('org_id', org).eq('kind', 'event_invite')).data,
    ).toEqual([]);

    expect(
      (
        await ana.client
          .from('event_attendees')
          .update({ response: 'accepted' })
          .eq('event_id', id)
          .eq('user_id', ana.id)
          .select('response')
      ).data,
    ).toEqual([{ response: 'accepted' }]);
    expect(
      (
        await ana.client
          .from('event_attendees')
          .update({ response: 'declined' })
          .eq('event_id', id)
          .eq('user_id', bruno.id)
          .select('response')
      ).data,
    ).toEqual([]);
    expect(
      (await ana.client.from('event_attendees').update({ response: 'maybe' }).eq('event_id', id).eq('user_id', ana.id))
        .error?.code,
    ).toBe('23514');
    expect(
      (await ana.client.from('event_attendees').delete().eq('event_id', id).eq('user_id', bruno.id).select('user_id'))
        .data,
    ).toEqual([]);
    expect(
      (await ana.client.from('event_attendees').delete().eq('event_id', id).eq('user_id', ana.id).select('user_id'))
        .data,
    ).toEqual([{ user_id: ana.id }]);
    // Having left, ana no longer sees the event.
    expect(await visibleIds(ana.client, org)).not.toContain(id);
  });
});

describe('procedures', () => {
  it("fires a reminder once per occurrence and refuses others' reminders and times far from now", async () => {
    const start = Date.now() + 5 * 60_000;
    const id = await newEvent(ana, org, {
      title: 'Daily',
      starts_at: new Date(start).toISOString(),
      ends_at: new Date(start + HOUR).toISOString(),
    });
    const ins = await ana.client
      .from('event_reminders')
      .insert({ event_id: id, user_id: ana.id, org_id: org, minutes_before: 10 })
      .select('id')
      .single();
    expect(ins.error).toBeNull();
    const reminder = (ins.data as { id: string }).id;
    const occurrence = new Date(start).toISOString();
    const fire = (u: TestUser, at = occurrence) =>
      u.client.rpc('fire_event_reminder', { p_reminder: reminder, p_occurrence: at });
    const results = await Promise.all([fire(ana), fire(ana), fire(ana)]);
    for (const r of results) expect(r.error).toBeNull();
    const notes = await ana.client
      .from('notifications')
      .select('kind,title,link')
      .eq('org_id', org)
      .eq('kind', 'event_reminder')
      .eq('link->>event_id', id);
    expect(notes.data).toEqual([{ kind: 'event_reminder', title: 'Daily', link: { event_id: id } }]);
    const mark = await ana.client.from('event_reminders').select('last_fired_for').eq('id', reminder).single();
    expect(Date.parse((mark.data as { last_fired_for: string }).last_fired_for)).toBe(start);

    expect((await fire(bruno)).error?.code).toBe('42501');
    expect((await fire(ana, new Date(start + 86_400_000).toISOString())).error?.code).toBe('22023');
    expect((await fire(ana, new Date(start - 86_400_000).toISOString())).error?.code).toBe('22023');
  });

  it('gives busy times with their zone but no titles, to members of the company only', async () => {
    const from = Date.now() + 10 * HOUR;
    await newEvent(bruno, org, {
      title: 'Secreto',
      starts_at: new Date(from + HOUR).toISOString(),
      ends_at: new Date(from + 2 * HOUR).toISOString(),
      timezone: 'America/Santiago',
    });
    await newEvent(bruno, org, {
      title: 'Serie',
      starts_at: new Date(from - 30 * 86_400_000).toISOString(),
      ends_at: new Date(from - 30 * 86_400_000 + HOUR).toISOString(),
      rrule: 'FREQ=DAILY;INTERVAL=1',
    });
    const args = {
      p_org: org,
      p_users: [bruno.id, outsider.id],
      p_from: new Date(from).toISOString(),
      p_to: new Date(from + 14 * HOUR).toISOString(),
    };
    const { data, error } = await ana.client.rpc('get_availability', args);
    expect(error).toBeNull();
    const rows = data as Record<string, unknown>[];
    expect(rows.map((r) => [r.user_id, r.timezone, r.rrule]).sort()).toEqual(
      [
        [bruno.id, 'America/Santiago', null],
        [bruno.id, 'Europe/Madrid', 'FREQ=DAILY;INTERVAL=1'],
      ].sort(),
    );
    expect(Object.keys(rows[0]!).sort()).toEqual([
      'ends_at',
      'exdates',
      'recurrence_until',
      'rrule',
      'starts_at',
      'timezone',
      'user_id',
    ]);
    const refused = await outsider.client.rpc('get_availability', args);
    expect(refused.error?.code).toBe('42501');
    expect(refused.error?.message).toBe('No perteneces a esta empresa.');
  });

  it('makes the meeting of an event for its manager, keeps it in step, and lets it outlive the event', async () => {
    const id = await newEvent(owner, org, { title: 'Comité' });
    const refusals: [string, PromiseLike<{ error: { code?: string; message: string } | null }>, string][] = [
      [
        'someone who does not manage the event',
        ana.client.rpc('create_meeting_for_event', { p_event: id }),
        'No tienes permiso para modificar este evento.',
      ],
      [
        'a member of another company',
        outsider.client.rpc('create_meeting_for_event', { p_event: id }),
        'No tienes permiso para modificar este evento.',
      ],
      [
        'keeping in step for someone who does not manage it',
        ana.client.rpc('sync_meeting_from_event', { p_event: id }),
        'No tienes permiso para modificar este evento.',
      ],
    ];
    for (const [what, call, message] of refusals) {
      const { error } = await call;
      expect([error?.code, error?.message], what).toEqual(['42501', message]);
    }
    const made = await owner.client.rpc('create_meeting_for_event', { p_event: id });
    expect(made.error).toBeNull();
    const meetingId = made.data as string;
    // Asking again gives the same meeting.
    expect((await owner.client.rpc('create_meeting_for_event', { p_event: id })).data).toBe(meetingId);
    expect((await owner.client.from('calendar_events').select('meeting_id').eq('id', id).single()).data).toEqual({
      meeting_id: meetingId,
    });

    expect(
      (await owner.client.from('calendar_events').update({ title: 'Comité de obras' }).eq('id', id)).error,
    ).toBeNull();
    expect((await owner.client.rpc('sync_meeting_from_event', { p_event: id })).error).toBeNull();
    const meeting = await ana.client
      .from('meetings')
      .select('title,status,event:calendar_events!meetings_event_id_fkey(id)')
      .eq('id', meetingId)
      .single();
    expect(meeting.data).toEqual({ title: 'Comité de obras', status: 'scheduled', event: null });
    const own = await owner.client
      .from('meetings')
      .select('event:calendar_events!meetings_event_id_fkey(id)')
      .eq('id', meetingId)
      .single();
    expect(own.data).toEqual({ event: { id } });

    expect((await owner.client.from('calendar_events').delete().eq('id', id)).error).toBeNull();
    const after = await owner.client.from('meetings').select('status,event_id').eq('id', meetingId).single();
    expect(after.data).toEqual({ status: 'scheduled', event_id: null });
  });

  it('refuses the meeting of an event to a manager without the right to create meetings', async () => {
    const admin = newClient('service');
    const worker = await admin.from('roles').select('id').eq('org_id', org).eq('key', 'worker').single();
    expect(
      (
        await admin
          .from('role_permissions')
          .delete()
          .eq('role_id', worker.data!.id)
          .eq('permission_key', 'meetings.create')
      ).error,
    ).toBeNull();
    const id = await newEvent(bruno, org);
    const { error } = await bruno.client.rpc('create_meeting_for_event', { p_event: id });
    expect([error?.code, error?.message]).toEqual(['42501', 'No tienes permiso para crear reuniones.']);
  });
});
