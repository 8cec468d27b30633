-- Meetings: the tables `meetings` and `meeting_participants`, the platform's `video_settings`
-- (the monthly video budget and the media token's lifetime), the meeting procedures that other
-- screens call (create, invite, join by code, cancel, the administration check) and the two
-- procedures behind the `livekit-token` function (the join grant's data and the host actions'
-- check). The calendar's tables are a migration of their own; `meetings.event_id` names its event
-- without a foreign key here, which that migration adds (`meetings_event_id_fkey`).
--
-- Any active member of the company reads its meetings and may join one that is not over. The host
-- and co-hosts administer it.

create table public.video_settings (
  id boolean primary key default true check (id),
  provider text not null default 'local',
  monthly_minutes_budget integer not null default 5000 check (monthly_minutes_budget between 0 and 5000),
  monthly_gb_budget integer not null default 50 check (monthly_gb_budget between 0 and 50),
  max_participants integer not null default 100 check (max_participants between 2 and 1000),
  max_token_minutes integer not null default 240 check (max_token_minutes between 5 and 1440),
  updated_at timestamptz not null default now()
);
insert into public.video_settings (id) values (true);

create table public.meetings (
  id uuid primary key default gen_random_uuid(),
  org_id uuid not null references public.organizations (id) on delete cascade,
  title text not null check (char_length(btrim(title)) between 1 and 200),
  description text check (char_length(description) <= 4000),
  kind text not null default 'instant' check (kind in ('instant', 'scheduled')),
  status text not null default 'scheduled' check (status in ('scheduled', 'live', 'ended', 'cancelled')),
  scheduled_start timestamptz,
  scheduled_end timestamptz,
  host_id uuid not null,
  invite_code text not null unique default substr(md5(gen_random_uuid()::text || clock_timestamp()::text), 1, 20) check (invite_code ~ '^[0-9a-f]{20}$'),
  event_id uuid,
  ended_at timestamptz,
  created_at timestamptz not null default now(),
  constraint meetings_host_pfk foreign key (host_id) references public.profiles (id) on delete cascade
);
create index meetings_org on public.meetings (org_id, scheduled_start desc);

create table public.meeting_participants (
  meeting_id uuid not null references public.meetings (id) on delete cascade,
  user_id uuid not null references public.profiles (id) on delete cascade,
  role text not null default 'participant' check (role in ('host', 'cohost', 'participant')),
  invited boolean not null default false,
  joined_at timestamptz,
  left_at timestamptz,
  primary key (meeting_id, user_id)
);
create index meeting_participants_user on public.meeting_participants (user_id);

create or replace function public.meeting_readable(p_meeting uuid) returns boolean
language sql stable security definer set search_path = pg_catalog, public as $$
  select exists (select 1 from public.meetings m where m.id = p_meeting and public.is_member(m.org_id))
$$;

create or replace function public.meeting_administrable(p_meeting uuid) returns boolean
language sql stable security definer set search_path = pg_catalog, public as $$
  select exists (select 1 from public.meetings m
                 where m.id = p_meeting and public.is_member(m.org_id)
                   and (m.host_id = auth.uid()
                        or exists (select 1 from public.meeting_participants p
                                   where p.meeting_id = m.id and p.user_id = auth.uid()
                                     and p.role in ('host', 'cohost'))))
$$;
revoke all on function public.meeting_readable(uuid), public.meeting_administrable(uuid) from public;
grant execute on function public.meeting_readable(uuid), public.meeting_administrable(uuid)
  to authenticated, service_role;

alter table public.video_settings enable row level security;
alter table public.meetings enable row level security;
alter table public.meeting_participants enable row level security;
revoke all on public.video_settings, public.meetings, public.meeting_participants from public, anon, authenticated;
grant all on public.video_settings, public.meetings, public.meeting_participants to service_role;

grant select on public.video_settings to authenticated;
grant update (monthly_minutes_budget, monthly_gb_budget, max_participants, max_token_minutes, updated_at)
  on public.video_settings to authenticated;
create policy video_settings_read on public.video_settings for select to authenticated using (true);
create policy video_settings_update on public.video_settings for update to authenticated
  using (public.is_platform_admin()) with check (public.is_platform_admin());

-- Read only: every change is a procedure's or the token function's.
grant select on public.meetings, public.meeting_participants to authenticated;
create policy meetings_read on public.meetings for select to authenticated using (public.is_member(org_id));
create policy meeting_participants_read on public.meeting_participants for select to authenticated
  using (public.meeting_readable(meeting_id));

-- ---------------------------------------------------------------------------------------------

create or replace function public.create_meeting(
  p_org uuid, p_title text default 'Reunión instantánea', p_kind text default 'instant')
returns uuid
language plpgsql security definer set search_path = pg_catalog, public as $$
declare
  v_id uuid;
  v_title text := coalesce(nullif(btrim(coalesce(p_title, '')), ''), 'Reunión instantánea');
begin
  if auth.uid() is null or not public.is_member(p_org) then
    raise exception 'No perteneces a esta empresa.' using errcode = '42501';
  end if;
  if not public.has_permission(p_org, 'meetings.create') then
    raise exception 'No tienes permiso para crear reuniones.' using errcode = '42501';
  end if;
  if coalesce(p_kind, 'instant') <> 'instant' then
    raise exception 'Tipo de reunión no válido: %.', p_kind using errcode = '22023';
  end if;
  insert into public.meetings (org_id, title, kind, status, scheduled_start, host_id)
  values (p_org, left(v_title, 200), 'instant', 'scheduled', now(), auth.uid())
  returning id into v_id;
  insert into public.meeting_participants (meeting_id, user_id, role) values (v_id, auth.uid(), 'host');
  return v_id;
end $$;

-- Administrators invite active members of the meeting's company; each new one is notified.
create or replace function public.invite_to_meeting(p_meeting uuid, p_users uuid[]) returns void
language plpgsql security definer set search_path = pg_catalog, public as $$
declare
  v_meeting public.meetings;
  v_host text;
  v_user uuid;
begin
  select * into v_meeting from public.meetings where id = p_meeting;
  if not found or not public.meeting_administrable(p_meeting) then
    raise exception 'No puedes invitar a esta reunión.' using errcode = '42501';
  end if;
  if v_meeting.status in ('ended', 'cancelled') then
    raise exception 'La reunión ya terminó.' using errcode = '55000';
  end if;
  select coalesce(nullif(btrim(full_name), ''), 'Alguien') into v_host from public.profiles where id = auth.uid();
  for v_user in select distinct u from unnest(coalesce(p_users, '{}')) u
                where u is not null and u <> auth.uid() loop
    if not exists (select 1 from public.memberships
                   where org_id = v_meeting.org_id and user_id = v_user and status = 'active') then
      raise exception 'Alguna de las personas elegidas no pertenece a la empresa.' using errcode = '22023';
    end if;
    insert into public.meeting_participants (meeting_id, user_id, role, invited)
    values (p_meeting, v_user, 'participant', true)
    on conflict (meeting_id, user_id) do nothing;
    if found then
      perform public.create_notification(v_user, v_meeting.org_id, 'meeting_invite',
                                         coalesce(v_host, 'Alguien') || ' te invitó a una reunión', v_meeting.title,
                                         jsonb_build_object('meeting_id', p_meeting::text));
    end if;
  end loop;
end $$;

create or replace function public.join_meeting_by_code(p_code text) returns uuid
language plpgsql stable security definer set search_path = pg_catalog, public as $$
declare
  v_id uuid;
begin
  select id into v_id from public.meetings
   where invite_code = lower(btrim(coalesce(p_code, ''))) and public.is_member(org_id);
  if v_id is null then
    raise exception 'No hay ninguna reunión con ese código en tus empresas.' using errcode = 'P0002';
  end if;
  return v_id;
end $$;

create or replace function public.meeting_admin_room(p_meeting uuid) returns void
language plpgsql stable security definer set search_path = pg_catalog, public as $$
begin
  if not public.meeting_administrable(p_meeting) then
    raise exception 'No administras esta reunión.' using errcode = '42501';
  end if;
end $$;

create or replace function public.cancel_meeting(p_meeting uuid) returns void
language plpgsql security definer set search_path = pg_catalog, public as $$
begin
  perform public.meeting_admin_room(p_meeting);
  update public.meetings set status = 'cancelled' where id = p_meeting and status = 'scheduled';
  if not found then
    raise exception 'Solo se puede cancelar una reunión programada.' using errcode = '55000';
  end if;
end $$;

-- The join grant's data for the caller: refuses meetings it may not read (P0002), meetings that
-- are over (55000) and a company whose monthly video minutes are used up (MEETING_QUOTA). The
-- meeting goes live and the caller's participation is recorded.
create or replace function public.meeting_join_grant(p_meeting uuid) returns jsonb
language plpgsql security definer set search_path = pg_catalog, public as $$
declare
  v_meeting public.meetings;
  v_settings public.video_settings;
  v_used numeric;
  v_name text;
begin
  select * into v_meeting from public.meetings where id = p_meeting;
  if not found or auth.uid() is null or not public.is_member(v_meeting.org_id) then
    raise exception 'La reunión no existe o no tienes acceso.' using errcode = 'P0002';
  end if;
  if v_meeting.status in ('ended', 'cancelled') then
    raise exception 'La reunión ya terminó.' using errcode = '55000';
  end if;
  select * into v_settings from public.video_settings where id;
  select coalesce(sum(extract(epoch from (coalesce(p.left_at, now()) - p.joined_at))) / 60, 0) into v_used
    from public.meeting_participants p join public.meetings m on m.id = p.meeting_id
   where m.org_id = v_meeting.org_id and p.joined_at >= date_trunc('month', now());
  if v_used >= v_settings.monthly_minutes_budget then
    raise exception 'MEETING_QUOTA: La empresa agotó los minutos de video de este mes.' using errcode = 'P0001';
  end if;
  if (select count(*) from public.meeting_participants p
       where p.meeting_id = p_meeting and p.joined_at is not null and p.left_at is null
         and p.user_id <> auth.uid()) >= v_settings.max_participants then
    raise exception 'La reunión está completa.' using errcode = '55000';
  end if;

  update public.meetings set status = 'live' where id = p_meeting and status = 'scheduled';
  insert into public.meeting_participants (meeting_id, user_id, role, joined_at)
  values (p_meeting, auth.uid(), case when v_meeting.host_id = auth.uid() then 'host' else 'participant' end, now())
  on conflict (meeting_id, user_id) do update set joined_at = now(), left_at = null;
  select coalesce(nullif(btrim(full_name), ''), email, 'Participante') into v_name
    from public.profiles where id = auth.uid();
  return jsonb_build_object('title', v_meeting.title, 'is_host', public.meeting_administrable(p_meeting),
                            'identity', auth.uid()::text, 'name', coalesce(v_name, 'Participante'),
                            'room', p_meeting::text, 'ttl_minutes', v_settings.max_token_minutes);
end $$;

-- The check before a host action on the media room: the caller administers the meeting (42501).
-- After a successful `end` the function calls meeting_mark_ended.
create or replace function public.meeting_mark_ended(p_meeting uuid) returns void
language plpgsql security definer set search_path = pg_catalog, public as $$
begin
  perform public.meeting_admin_room(p_meeting);
  update public.meetings set status = 'ended', ended_at = now()
   where id = p_meeting and status in ('scheduled', 'live');
  update public.meeting_participants set left_at = now()
   where meeting_id = p_meeting and joined_at is not null and left_at is null;
end $$;

revoke all on function public.create_meeting(uuid, text, text), public.invite_to_meeting(uuid, uuid[]),
  public.join_meeting_by_code(text), public.meeting_admin_room(uuid), public.cancel_meeting(uuid),
  public.meeting_join_grant(uuid), public.meeting_mark_ended(uuid) from public, anon;
grant execute on function public.create_meeting(uuid, text, text), public.invite_to_meeting(uuid, uuid[]),
  public.join_meeting_by_code(text), public.meeting_admin_room(uuid), public.cancel_meeting(uuid)
  to authenticated, service_role;
-- The token function calls these two under the caller's role; called directly they give no media token.
grant execute on function public.meeting_join_grant(uuid), public.meeting_mark_ended(uuid) to authenticated, service_role;
