-- Media sessions of the meeting room. While a call is open its page beats every minute with the
-- media server's id of its session (`meeting_heartbeat`); the caller is then marked in the meeting
-- (`meeting_participants.joined_at` set, `left_at` cleared). When the call closes the page ends
-- the session (`meeting_session_left`), and a user with no other live session is marked gone. A
-- session that stops beating for more than 150 s is closed by the next beat of anyone in the
-- meeting, so a window that closed without saying so does not stay in the call.
--
-- Only participants of the meeting (a row in `meeting_participants`) beat, for a meeting of a
-- company they belong to; a session id names one user's session only.

create table public.meeting_sessions (
  meeting_id uuid not null references public.meetings (id) on delete cascade,
  sid text not null check (char_length(sid) between 1 and 200),
  user_id uuid not null references public.profiles (id) on delete cascade,
  started_at timestamptz not null default now(),
  last_seen_at timestamptz not null default now(),
  left_at timestamptz,
  primary key (meeting_id, sid)
);
create index meeting_sessions_user on public.meeting_sessions (meeting_id, user_id);

alter table public.meeting_sessions enable row level security;
revoke all on public.meeting_sessions from public, anon, authenticated;
grant all on public.meeting_sessions to service_role;
-- A user reads their own sessions; every write goes through the two procedures below.
grant select on public.meeting_sessions to authenticated;
create policy meeting_sessions_read_own on public.meeting_sessions for select to authenticated
  using (user_id = auth.uid());

-- The checks both procedures share: a signed-in caller, a session id, a meeting of the caller's
-- company and a participant row of the caller in it.
create or replace function public.meeting_session_check(p_meeting uuid, p_sid text) returns public.meetings
language plpgsql stable security definer set search_path = pg_catalog, public as $$
declare
  v_meeting public.meetings;
begin
  if auth.uid() is null then
    raise exception 'Inicia sesión para usar las reuniones.' using errcode = '42501';
  end if;
  if p_sid is null or char_length(p_sid) not between 1 and 200 then
    raise exception 'Falta la sesión de la llamada.' using errcode = '22023';
  end if;
  select * into v_meeting from public.meetings where id = p_meeting;
  if not found or not public.is_member(v_meeting.org_id) then
    raise exception 'La reunión no existe o no tienes acceso.' using errcode = 'P0002';
  end if;
  if not exists (select 1 from public.meeting_participants
                  where meeting_id = p_meeting and user_id = auth.uid()) then
    raise exception 'No participas en esta reunión.' using errcode = '42501';
  end if;
  if exists (select 1 from public.meeting_sessions
              where meeting_id = p_meeting and sid = p_sid and user_id <> auth.uid()) then
    raise exception 'Esa sesión de la llamada no es tuya.' using errcode = '42501';
  end if;
  return v_meeting;
end $$;

-- Closes the sessions of the meeting silent for more than 150 s, and marks gone the users left
-- without a live session.
create or replace function public.meeting_close_stale_sessions(p_meeting uuid) returns void
language plpgsql security definer set search_path = pg_catalog, public as $$
begin
  update public.meeting_sessions set left_at = last_seen_at
   where meeting_id = p_meeting and left_at is null and last_seen_at < now() - interval '150 seconds';
  update public.meeting_participants p set left_at = now()
   where p.meeting_id = p_meeting and p.joined_at is not null and p.left_at is null
     and exists (select 1 from public.meeting_sessions s where s.meeting_id = p_meeting and s.user_id = p.user_id)
     and not exists (select 1 from public.meeting_sessions s
                      where s.meeting_id = p_meeting and s.user_id = p.user_id and s.left_at is null);
end $$;

create or replace function public.meeting_heartbeat(p_meeting uuid, p_sid text) returns void
language plpgsql security definer set search_path = pg_catalog, public as $$
declare
  v_meeting public.meetings;
begin
  v_meeting := public.meeting_session_check(p_meeting, p_sid);
  if v_meeting.status in ('ended', 'cancelled') then
    raise exception 'La reunión ya terminó.' using errcode = '55000';
  end if;
  insert into public.meeting_sessions (meeting_id, sid, user_id)
  values (p_meeting, p_sid, auth.uid())
  on conflict (meeting_id, sid) do update set last_seen_at = now(), left_at = null;
  update public.meeting_participants
     set joined_at = case when left_at is not null or joined_at is null then now() else joined_at end,
         left_at = null
   where meeting_id = p_meeting and user_id = auth.uid();
  perform public.meeting_close_stale_sessions(p_meeting);
end $$;

-- The end of one session; a session id that was never recorded changes nothing.
create or replace function public.meeting_session_left(p_meeting uuid, p_sid text) returns void
language plpgsql security definer set search_path = pg_catalog, public as $$
begin
  perform public.meeting_session_check(p_meeting, p_sid);
  update public.meeting_sessions set left_at = now()
   where meeting_id = p_meeting and sid = p_sid and user_id = auth.uid() and left_at is null;
  if not found then
    return;
  end if;
  update public.meeting_participants set left_at = now()
   where meeting_id = p_meeting and user_id = auth.uid() and joined_at is not null and left_at is null
     and not exists (select 1 from public.meeting_sessions
                      where meeting_id = p_meeting and user_id = auth.uid() and left_at is null);
end $$;

revoke all on function public.meeting_session_check(uuid, text), public.meeting_close_stale_sessions(uuid),
  public.meeting_heartbeat(uuid, text), public.meeting_session_left(uuid, text) from public, anon;
grant execute on function public.meeting_heartbeat(uuid, text), public.meeting_session_left(uuid, text)
  to authenticated, service_role;
