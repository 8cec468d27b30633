-- The calendar: events (single or a series with a recurrence rule), their attendees and each user's
-- reminders; who reads and writes which rows; busy times for the editor's availability; firing a
-- reminder once per occurrence; invitations notified to the invited members; the video meeting of
-- an event.
--
-- A member reads an event when they created it, when it is in the company calendar, or when they are
-- one of its attendees, and only while an active member of its company. The creator manages their
-- events; holders of `calendar.org_manage` also manage the company calendar.

create table public.calendar_events (
  id uuid primary key default gen_random_uuid(),
  org_id uuid not null references public.organizations (id) on delete cascade,
  created_by uuid not null references public.profiles (id) on delete cascade,
  title text not null check (char_length(title) between 1 and 200),
  calendar text not null default 'personal' check (calendar in ('personal', 'org')),
  all_day boolean not null default false,
  starts_at timestamptz not null,
  ends_at timestamptz not null,
  timezone text not null default 'UTC' check (char_length(timezone) between 1 and 64),
  location text check (char_length(location) <= 200),
  description text check (char_length(description) <= 5000),
  rrule text check (char_length(rrule) between 1 and 500),
  recurrence_until timestamptz,
  exdates timestamptz[] check (cardinality(exdates) <= 5000),
  status text not null default 'confirmed' check (status in ('confirmed', 'cancelled')),
  -- The linked video meeting; it outlives the event.
  meeting_id uuid references public.meetings (id) on delete set null,
  color text check (char_length(color) <= 40),
  created_at timestamptz not null default now(),
  constraint calendar_events_end_after_start check (ends_at >= starts_at)
);
create index calendar_events_org on public.calendar_events (org_id, starts_at);
create index calendar_events_creator on public.calendar_events (created_by);

create table public.event_attendees (
  event_id uuid not null references public.calendar_events (id) on delete cascade,
  user_id uuid not null references public.profiles (id) on delete cascade,
  org_id uuid not null references public.organizations (id) on delete cascade,
  response text not null default 'pending' check (response in ('pending', 'accepted', 'declined', 'tentative')),
  created_at timestamptz not null default now(),
  primary key (event_id, user_id)
);
create index event_attendees_user on public.event_attendees (user_id, org_id);

create table public.event_reminders (
  id uuid primary key default gen_random_uuid(),
  event_id uuid not null references public.calendar_events (id) on delete cascade,
  user_id uuid not null references public.profiles (id) on delete cascade,
  org_id uuid not null references public.organizations (id) on delete cascade,
  minutes_before integer not null check (minutes_before between 0 and 40320),
  last_fired_for timestamptz,
  unique (event_id, user_id, minutes_before)
);
create index event_reminders_user on public.event_reminders (user_id, org_id);

-- A meeting made for an event names it; deleting the event leaves the meeting.
alter table public.meetings
  add constraint meetings_event_id_fkey foreign key (event_id) references public.calendar_events (id) on delete set null;

-- Helpers of the row rules. They read past the rules themselves (definer rights), so the rules of
-- events and attendees can name each other without recursion.
create or replace function public.calendar_is_attendee(p_event uuid) returns boolean
language sql stable security definer set search_path = pg_catalog, public as $$
  select exists (select 1 from public.event_attendees a where a.event_id = p_event and a.user_id = auth.uid())
$$;

create or replace function public.calendar_may_read(p_event uuid) returns boolean
language sql stable security definer set search_path = pg_catalog, public as $$
  select exists (
    select 1 from public.calendar_events e
     where e.id = p_event and public.is_member(e.org_id)
       and (e.created_by = auth.uid() or e.calendar = 'org' or public.calendar_is_attendee(e.id)))
$$;

create or replace function public.calendar_may_manage(p_event uuid) returns boolean
language sql stable security definer set search_path = pg_catalog, public as $$
  select exists (
    select 1 from public.calendar_events e
     where e.id = p_event and public.is_member(e.org_id)
       and (e.created_by = auth.uid()
            or (e.calendar = 'org' and public.has_permission(e.org_id, 'calendar.org_manage'))))
$$;

-- The company of an event the caller reads (none otherwise, so it tells nothing of other events).
create or replace function public.calendar_event_org(p_event uuid) returns uuid
language sql stable security definer set search_path = pg_catalog, public as $$
  select org_id from public.calendar_events where id = p_event and public.calendar_may_read(p_event)
$$;

revoke all on function public.calendar_is_attendee(uuid), public.calendar_may_read(uuid),
  public.calendar_may_manage(uuid), public.calendar_event_org(uuid) from public;
grant execute on function public.calendar_is_attendee(uuid), public.calendar_may_read(uuid),
  public.calendar_may_manage(uuid), public.calendar_event_org(uuid) to authenticated, service_role;

-- Events.
alter table public.calendar_events enable row level security;
revoke all on public.calendar_events from public, anon, authenticated;
grant all on public.calendar_events to service_role;
grant select, delete on public.calendar_events to authenticated;
grant insert (org_id, created_by, title, calendar, all_day, starts_at, ends_at, timezone, location, description,
              rrule, recurrence_until, exdates)
  on public.calendar_events to authenticated;
grant update (title, calendar, all_day, starts_at, ends_at, timezone, location, description, rrule,
              recurrence_until, exdates)
  on public.calendar_events to authenticated;

create policy calendar_events_read on public.calendar_events for select to authenticated
  using (public.is_member(org_id)
         and (created_by = auth.uid() or calendar = 'org' or public.calendar_is_attendee(id)));
create policy calendar_events_insert on public.calendar_events for insert to authenticated
  with check (created_by = auth.uid() and public.is_member(org_id)
              and (calendar = 'personal' or public.has_permission(org_id, 'calendar.org_manage')));
create policy calendar_events_update on public.calendar_events for update to authenticated
  using (public.is_member(org_id)
         and (created_by = auth.uid() or (calendar = 'org' and public.has_permission(org_id, 'calendar.org_manage'))))
  with check (public.is_member(org_id)
              and (calendar = 'org' and public.has_permission(org_id, 'calendar.org_manage')
                   or calendar = 'personal' and created_by = auth.uid()));
create policy calendar_events_delete on public.calendar_events for delete to authenticated
  using (public.is_member(org_id)
         and (created_by = auth.uid() or (calendar = 'org' and public.has_permission(org_id, 'calendar.org_manage'))));

-- Attendees: everyone who reads the event reads its attendees; whoever manages the event invites and
-- removes; each attendee answers and leaves for themselves. Only active members of the event's
-- company can be invited.
alter table public.event_attendees enable row level security;
revoke all on public.event_attendees from public, anon, authenticated;
grant all on public.event_attendees to service_role;
grant select, delete on public.event_attendees to authenticated;
grant insert (event_id, user_id, org_id, response) on public.event_attendees to authenticated;
grant update (response) on public.event_attendees to authenticated;

create policy event_attendees_read on public.event_attendees for select to authenticated
  using (public.is_member(org_id) and public.calendar_may_read(event_id));
create policy event_attendees_insert on public.event_attendees for insert to authenticated
  with check (org_id = public.calendar_event_org(event_id)
              and public.calendar_may_manage(event_id)
              and exists (select 1 from public.memberships m
                           where m.org_id = event_attendees.org_id and m.user_id = event_attendees.user_id
                             and m.status = 'active')
              and (response = 'pending' or user_id = auth.uid()));
create policy event_attendees_answer on public.event_attendees for update to authenticated
  using (user_id = auth.uid() and public.is_member(org_id))
  with check (user_id = auth.uid() and public.is_member(org_id));
create policy event_attendees_delete on public.event_attendees for delete to authenticated
  using (public.is_member(org_id) and (user_id = auth.uid() or public.calendar_may_manage(event_id)));

-- Reminders: each user's own, for events they read.
alter table public.event_reminders enable row level security;
revoke all on public.event_reminders from public, anon, authenticated;
grant all on public.event_reminders to service_role;
grant select, delete on public.event_reminders to authenticated;
grant insert (event_id, user_id, org_id, minutes_before) on public.event_reminders to authenticated;

create policy event_reminders_read on public.event_reminders for select to authenticated
  using (user_id = auth.uid() and public.is_member(org_id));
create policy event_reminders_insert on public.event_reminders for insert to authenticated
  with check (user_id = auth.uid() and org_id = public.calendar_event_org(event_id)
              and public.calendar_may_read(event_id));
create policy event_reminders_delete on public.event_reminders for delete to authenticated
  using (user_id = auth.uid());

-- An invited member hears of it (not the one who invites themselves).
create or replace function public.event_attendee_invited() returns trigger
language plpgsql security definer set search_path = pg_catalog, public as $$
declare
  v_title text;
begin
  if new.user_id is distinct from auth.uid() then
    select title into v_title from public.calendar_events where id = new.event_id;
    perform public.create_notification(new.user_id, new.org_id, 'event_invite', 'Invitación: ' || v_title,
                                       null, jsonb_build_object('event_id', new.event_id::text));
  end if;
  return null;
end $$;
revoke all on function public.event_attendee_invited() from public;
create trigger event_attendee_invited after insert on public.event_attendees
  for each row execute function public.event_attendee_invited();

-- Fires the caller's reminder for one occurrence: the notification and the mark in one step, and
-- only when the mark is earlier than that occurrence, so overlapping passes or several open windows
-- notify once. The occurrence must be due about now (no notifications for arbitrary times), with
-- five minutes of leeway for the window's clock.
create or replace function public.fire_event_reminder(p_reminder uuid, p_occurrence timestamptz)
returns void
language plpgsql security definer set search_path = pg_catalog, public as $$
declare
  v_row public.event_reminders;
  v_title text;
begin
  select * into v_row from public.event_reminders where id = p_reminder and user_id = auth.uid();
  if not found or not public.is_member(v_row.org_id) then
    raise exception 'El recordatorio no existe.' using errcode = '42501';
  end if;
  if p_occurrence - make_interval(mins => v_row.minutes_before) > now() + interval '5 minutes'
     or p_occurrence < now() - interval '20 minutes' then
    raise exception 'El recordatorio no corresponde a este momento.' using errcode = '22023';
  end if;
  update public.event_reminders set last_fired_for = p_occurrence
   where id = p_reminder and (last_fired_for is null or last_fired_for < p_occurrence)
  returning * into v_row;
  if not found then
    return;
  end if;
  select title into v_title from public.calendar_events where id = v_row.event_id and status = 'confirmed';
  if v_title is null then
    return;
  end if;
  perform public.create_notification(
    v_row.user_id, v_row.org_id, 'event_reminder', v_title,
    case when v_row.minutes_before = 0 then 'Comienza ahora'
         when v_row.minutes_before % 1440 = 0 then 'Comienza en ' || (v_row.minutes_before / 1440) || ' día(s)'
         when v_row.minutes_before % 60 = 0 then 'Comienza en ' || (v_row.minutes_before / 60) || ' hora(s)'
         else 'Comienza en ' || v_row.minutes_before || ' minutos' end,
    jsonb_build_object('event_id', v_row.event_id::text));
end $$;
revoke all on function public.fire_event_reminder(uuid, timestamptz) from public, anon;
grant execute on function public.fire_event_reminder(uuid, timestamptz) to authenticated, service_role;

-- Busy times of members of a company between two instants: events they created or attend (not
-- declined), without titles; series that began earlier come whole, with their zone, for the editor
-- to expand on the zone's wall clock.
create or replace function public.get_availability(p_org uuid, p_users uuid[], p_from timestamptz, p_to timestamptz)
returns table (user_id uuid, starts_at timestamptz, ends_at timestamptz, timezone text, rrule text,
               recurrence_until timestamptz, exdates timestamptz[])
language plpgsql stable security definer set search_path = pg_catalog, public as $$
begin
  if not public.is_member(p_org) then
    raise exception 'No perteneces a esta empresa.' using errcode = '42501';
  end if;
  if cardinality(p_users) > 100 or p_to < p_from or p_to - p_from > interval '31 days' then
    raise exception 'La consulta de disponibilidad es demasiado amplia.' using errcode = '22023';
  end if;
  return query
    select distinct u.uid, e.starts_at, e.ends_at, e.timezone, e.rrule, e.recurrence_until, e.exdates
      from unnest(p_users) as u(uid)
      join public.memberships m on m.org_id = p_org and m.user_id = u.uid and m.status = 'active'
      join public.calendar_events e on e.org_id = p_org and e.status = 'confirmed'
     where (e.created_by = u.uid
            or exists (select 1 from public.event_attendees a
                        where a.event_id = e.id and a.user_id = u.uid and a.response <> 'declined'))
       and e.starts_at < p_to
       and (case when e.rrule is null then e.ends_at > p_from
                 else e.recurrence_until is null or e.recurrence_until >= p_from - (e.ends_at - e.starts_at) end);
end $$;
revoke all on function public.get_availability(uuid, uuid[], timestamptz, timestamptz) from public, anon;
grant execute on function public.get_availability(uuid, uuid[], timestamptz, timestamptz) to authenticated, service_role;

-- The video meeting of an event, made by whoever manages the event and may create meetings; the
-- event's existing meeting when it has one.
create or replace function public.create_meeting_for_event(p_event uuid) returns uuid
language plpgsql security definer set search_path = pg_catalog, public as $$
declare
  v_event public.calendar_events;
  v_id uuid;
begin
  select * into v_event from public.calendar_events where id = p_event for update;
  if not found or not public.calendar_may_manage(p_event) then
    raise exception 'No tienes permiso para modificar este evento.' using errcode = '42501';
  end if;
  if not public.has_permission(v_event.org_id, 'meetings.create') then
    raise exception 'No tienes permiso para crear reuniones.' using errcode = '42501';
  end if;
  if v_event.meeting_id is not null then
    return v_event.meeting_id;
  end if;
  insert into public.meetings (org_id, title, description, kind, status, scheduled_start, scheduled_end, host_id, event_id)
  values (v_event.org_id, v_event.title, left(v_event.description, 4000), 'scheduled', 'scheduled',
          v_event.starts_at, v_event.ends_at, auth.uid(), v_event.id)
  returning id into v_id;
  insert into public.meeting_participants (meeting_id, user_id, role) values (v_id, auth.uid(), 'host');
  update public.calendar_events set meeting_id = v_id where id = p_event;
  return v_id;
end $$;
revoke all on function public.create_meeting_for_event(uuid) from public, anon;
grant execute on function public.create_meeting_for_event(uuid) to authenticated, service_role;

-- The linked meeting follows the event's title, description and times while it has not begun.
create or replace function public.sync_meeting_from_event(p_event uuid) returns void
language plpgsql security definer set search_path = pg_catalog, public as $$
declare
  v_event public.calendar_events;
begin
  select * into v_event from public.calendar_events where id = p_event;
  if not found or not public.calendar_may_manage(p_event) then
    raise exception 'No tienes permiso para modificar este evento.' using errcode = '42501';
  end if;
  update public.meetings
     set title = v_event.title, description = left(v_event.description, 4000),
         scheduled_start = v_event.starts_at, scheduled_end = v_event.ends_at
   where id = v_event.meeting_id and status = 'scheduled';
end $$;
revoke all on function public.sync_meeting_from_event(uuid) from public, anon;
grant execute on function public.sync_meeting_from_event(uuid) to authenticated, service_role;
