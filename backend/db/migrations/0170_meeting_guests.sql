-- Guests from outside the company: a meeting's guest link (`meeting_guest_links`, at most one active
-- per meeting) and the people who asked to enter through it (`meeting_guests`), the administrators'
-- procedures (create, tune and revoke the link; admit, reject and expel guests), the procedures the
-- guest web page calls without an account, and the `guests:<meeting id>` realtime topic.
--
-- Only the meeting's administrators read links (the token is the secret of the guest web address)
-- and guests (names and e-mail addresses of outside people). A guest proves who it is with the guest
-- id and the secret it was given when it asked to enter; only the secret's SHA-256 is kept.
--
-- Codes of the guest page's refusals (each with its own Spanish message):
--   P0002  no such link, or no such guest with that secret
--   22023  an argument that is not valid (name, e-mail address, action, rules)
--   KG001  the link was disabled or replaced (also when the meeting ended or was cancelled)
--   KG002  the link expired
--   KG003  the link takes no new guests (locked)
--   KG004  the meeting is full
--   KG005  the link asks for an e-mail address
--   KG006  too many guests are already waiting
--   KG007  the guest was already decided on (the first decision wins)
--   KG008  the guest is not admitted (media grant, sign of life)

create table public.meeting_guest_links (
  id uuid primary key default gen_random_uuid(),
  meeting_id uuid not null references public.meetings (id) on delete cascade,
  -- 32 bytes from the secure random source, base64url without padding (it follows `/join/#`).
  token text not null unique
    default rtrim(translate(encode(decode(replace(gen_random_uuid()::text || gen_random_uuid()::text, '-', ''), 'hex'),
                                   'base64'), '+/', '-_'), '=')
    check (token ~ '^[A-Za-z0-9_-]{40,}$'),
  expires_at timestamptz not null,
  revoked_at timestamptz,
  require_approval boolean not null default true,
  require_email boolean not null default false,
  locked boolean not null default false,
  created_by uuid references public.profiles (id) on delete set null,
  created_at timestamptz not null default now()
);
create unique index meeting_guest_links_active on public.meeting_guest_links (meeting_id) where revoked_at is null;

create table public.meeting_guests (
  id uuid primary key default gen_random_uuid(),
  meeting_id uuid not null references public.meetings (id) on delete cascade,
  link_id uuid not null references public.meeting_guest_links (id) on delete cascade,
  display_name text not null check (char_length(btrim(display_name)) between 1 and 80),
  email text check (email is null or (char_length(email) <= 254 and email ~ '^[^@\s]+@[^@\s]+\.[^@\s]+$')),
  status text not null default 'waiting'
    check (status in ('waiting', 'admitted', 'rejected', 'removed', 'left', 'expired')),
  secret_hash text not null,
  created_at timestamptz not null default now(),
  joined_at timestamptz,
  last_seen_at timestamptz,
  decided_at timestamptz,
  decided_by uuid references public.profiles (id) on delete set null
);
create index meeting_guests_meeting on public.meeting_guests (meeting_id, created_at);
create index meeting_guests_link on public.meeting_guests (link_id, status);

alter table public.meeting_guest_links enable row level security;
alter table public.meeting_guests enable row level security;
revoke all on public.meeting_guest_links, public.meeting_guests from public, anon, authenticated;
grant all on public.meeting_guest_links, public.meeting_guests to service_role;

-- Read only, by the meeting's administrators: every change is a procedure's. The guest's secret
-- hash and bookkeeping columns are not readable at all.
grant select on public.meeting_guest_links to authenticated;
grant select (id, meeting_id, display_name, email, status, created_at, joined_at, last_seen_at)
  on public.meeting_guests to authenticated;
create policy meeting_guest_links_read on public.meeting_guest_links for select to authenticated
  using (public.meeting_administrable(meeting_id));
create policy meeting_guests_read on public.meeting_guests for select to authenticated
  using (public.meeting_administrable(meeting_id));

-- ---------------------------------------------------------------------------------------------
-- Shared checks.

-- The SHA-256 of a guest secret, as stored.
create or replace function public.guest_secret_hash(p_secret text) returns text
language sql immutable set search_path = pg_catalog as $$
  select encode(sha256(convert_to(coalesce(p_secret, ''), 'UTF8')), 'hex')
$$;

-- A new guest secret: 32 bytes from the secure random source, base64url.
create or replace function public.new_guest_secret() returns text
language sql volatile set search_path = pg_catalog as $$
  select rtrim(translate(encode(decode(replace(gen_random_uuid()::text || gen_random_uuid()::text, '-', ''), 'hex'),
                                'base64'), '+/', '-_'), '=')
$$;

-- Why a link admits nobody now (raised with its code), or nothing when it does. `p_new` also
-- refuses a locked link (no new guests).
create or replace function public.guest_link_check(p_link public.meeting_guest_links, p_new boolean) returns void
language plpgsql stable set search_path = pg_catalog, public as $$
begin
  if p_link.revoked_at is not null then
    raise exception 'Este enlace ya no funciona: lo desactivó quien organiza la reunión. Pide uno nuevo.'
      using errcode = 'KG001';
  end if;
  if p_link.expires_at <= now() then
    raise exception 'Este enlace caducó. Pide uno nuevo a quien organiza la reunión.' using errcode = 'KG002';
  end if;
  if p_new and p_link.locked then
    raise exception 'La reunión no admite nuevos ingresos en este momento.' using errcode = 'KG003';
  end if;
end $$;

-- Refuses when the meeting has no free place: members in the call and admitted guests with a sign
-- of life in the last 150 s (or admitted since) count against the platform's participant limit.
create or replace function public.guest_seat_check(p_meeting uuid) returns void
language plpgsql stable set search_path = pg_catalog, public as $$
declare
  v_limit integer := (select max_participants from public.video_settings where id);
  v_taken integer;
begin
  select (select count(*) from public.meeting_participants p
           where p.meeting_id = p_meeting and p.joined_at is not null and p.left_at is null)
       + (select count(*) from public.meeting_guests g
           where g.meeting_id = p_meeting and g.status = 'admitted'
             and coalesce(g.last_seen_at, g.decided_at, g.created_at) > now() - interval '150 seconds')
    into v_taken;
  if v_taken >= coalesce(v_limit, 100) then
    raise exception 'La reunión está completa. Inténtalo más tarde.' using errcode = 'KG004';
  end if;
end $$;

-- The guest behind an id and its secret, locked for the caller's change; P0002 for any mismatch,
-- so that a wrong secret tells nothing about the id.
create or replace function public.guest_by_secret(p_guest uuid, p_secret text) returns public.meeting_guests
language plpgsql set search_path = pg_catalog, public as $$
declare
  v_guest public.meeting_guests;
begin
  select * into v_guest from public.meeting_guests
   where id = p_guest and secret_hash = public.guest_secret_hash(p_secret) for update;
  if not found then
    raise exception 'Esta solicitud para entrar no existe.' using errcode = 'P0002';
  end if;
  return v_guest;
end $$;

-- Closes a meeting's active link and sends its waiting guests back (they must ask again).
create or replace function public.guest_links_close(p_meeting uuid, p_link uuid default null) returns void
language plpgsql set search_path = pg_catalog, public as $$
declare
  v_ids uuid[];
begin
  with closed as (
    update public.meeting_guest_links set revoked_at = now()
     where meeting_id = p_meeting and revoked_at is null and (p_link is null or id = p_link)
    returning id)
  select coalesce(array_agg(id), '{}') into v_ids from closed;
  update public.meeting_guests set status = 'expired'
   where link_id = any (v_ids) and status = 'waiting';
end $$;

revoke all on function public.guest_secret_hash(text), public.new_guest_secret(),
  public.guest_link_check(public.meeting_guest_links, boolean), public.guest_seat_check(uuid),
  public.guest_by_secret(uuid, text), public.guest_links_close(uuid, uuid) from public, anon, authenticated;

-- A meeting that ends or is cancelled (by the token function's end, cancel_meeting or anything
-- else) takes no more guests.
create or replace function public.meeting_over_closes_guest_links() returns trigger
language plpgsql security definer set search_path = pg_catalog, public as $$
begin
  if new.status in ('ended', 'cancelled') and old.status is distinct from new.status then
    perform public.guest_links_close(new.id);
  end if;
  return null;
end $$;
revoke all on function public.meeting_over_closes_guest_links() from public, anon, authenticated;
create trigger meetings_close_guest_links after update of status on public.meetings
  for each row execute function public.meeting_over_closes_guest_links();

-- ---------------------------------------------------------------------------------------------
-- The meeting's administrators.

-- A new guest link for the meeting; the previous active one is revoked and its waiting guests
-- must ask again. Without an expiry the link lasts until the meeting's planned end plus 12 h (a
-- meeting without a planned end, or one running late, counts from now).
create or replace function public.create_guest_link(
  p_meeting uuid, p_require_approval boolean default true, p_require_email boolean default false,
  p_expires_at timestamptz default null)
returns public.meeting_guest_links
language plpgsql security definer set search_path = pg_catalog, public as $$
declare
  v_meeting public.meetings;
  v_link public.meeting_guest_links;
begin
  -- The meeting's row lock puts concurrent creations one after the other.
  select * into v_meeting from public.meetings where id = p_meeting for update;
  if not found or not public.meeting_administrable(p_meeting) then
    raise exception 'No puedes crear enlaces para invitados en esta reunión.' using errcode = '42501';
  end if;
  if v_meeting.status in ('ended', 'cancelled') then
    raise exception 'La reunión ya terminó.' using errcode = '55000';
  end if;
  if p_expires_at is not null and p_expires_at <= now() then
    raise exception 'La fecha de caducidad del enlace ya pasó.' using errcode = '22023';
  end if;
  perform public.guest_links_close(p_meeting);
  insert into public.meeting_guest_links (meeting_id, expires_at, require_approval, require_email, created_by)
  values (p_meeting,
          coalesce(p_expires_at, greatest(coalesce(v_meeting.scheduled_end, now()), now()) + interval '12 hours'),
          coalesce(p_require_approval, true), coalesce(p_require_email, false), auth.uid())
  returning * into v_link;
  return v_link;
end $$;

-- Changes exactly one rule of an active link.
create or replace function public.update_guest_link(
  p_link uuid, p_require_approval boolean default null, p_require_email boolean default null,
  p_locked boolean default null)
returns void
language plpgsql security definer set search_path = pg_catalog, public as $$
declare
  v_link public.meeting_guest_links;
begin
  if (p_require_approval is not null)::int + (p_require_email is not null)::int + (p_locked is not null)::int <> 1 then
    raise exception 'Indica exactamente una regla del enlace.' using errcode = '22023';
  end if;
  select * into v_link from public.meeting_guest_links where id = p_link for update;
  if not found or not public.meeting_administrable(v_link.meeting_id) then
    raise exception 'No puedes cambiar este enlace para invitados.' using errcode = '42501';
  end if;
  if v_link.revoked_at is not null then
    raise exception 'El enlace ya está desactivado.' using errcode = '55000';
  end if;
  update public.meeting_guest_links
     set require_approval = coalesce(p_require_approval, require_approval),
         require_email = coalesce(p_require_email, require_email),
         locked = coalesce(p_locked, locked)
   where id = p_link;
end $$;

-- Disables a link; guests already in the call stay until they are expelled.
create or replace function public.revoke_guest_link(p_link uuid) returns void
language plpgsql security definer set search_path = pg_catalog, public as $$
declare
  v_meeting uuid;
begin
  select meeting_id into v_meeting from public.meeting_guest_links where id = p_link;
  if v_meeting is null or not public.meeting_administrable(v_meeting) then
    raise exception 'No puedes desactivar este enlace para invitados.' using errcode = '42501';
  end if;
  perform public.guest_links_close(v_meeting, p_link);
end $$;

-- Admits or rejects a waiting guest, or expels an admitted one. The guest's row lock makes the
-- first of two administrators' decisions win; the second is told what was decided.
create or replace function public.decide_guest(p_guest uuid, p_action text) returns void
language plpgsql security definer set search_path = pg_catalog, public as $$
declare
  v_guest public.meeting_guests;
  v_link public.meeting_guest_links;
  v_from text := case p_action when 'remove' then 'admitted' else 'waiting' end;
  v_to text := case p_action when 'admit' then 'admitted' when 'reject' then 'rejected' when 'remove' then 'removed' end;
begin
  if v_to is null then
    raise exception 'Acción no válida: se espera admit, reject o remove.' using errcode = '22023';
  end if;
  select * into v_guest from public.meeting_guests where id = p_guest for update;
  if not found or not public.meeting_administrable(v_guest.meeting_id) then
    raise exception 'No puedes decidir sobre este invitado.' using errcode = '42501';
  end if;
  if v_guest.status <> v_from then
    raise exception '%', case v_guest.status
        when 'admitted' then v_guest.display_name || ' ya fue admitido.'
        when 'rejected' then 'La solicitud de ' || v_guest.display_name || ' ya fue rechazada.'
        when 'removed' then v_guest.display_name || ' ya fue expulsado.'
        when 'left' then v_guest.display_name || ' ya salió de la reunión.'
        when 'expired' then 'El enlace de ' || v_guest.display_name || ' ya se cerró.'
        else v_guest.display_name || ' aún no ha entrado a la llamada.' end
      using errcode = 'KG007';
  end if;
  if p_action = 'admit' then
    select * into v_link from public.meeting_guest_links where id = v_guest.link_id;
    perform public.guest_link_check(v_link, false);
    perform public.guest_seat_check(v_guest.meeting_id);
  end if;
  update public.meeting_guests set status = v_to, decided_at = now(), decided_by = auth.uid() where id = p_guest;
end $$;

revoke all on function public.create_guest_link(uuid, boolean, boolean, timestamptz),
  public.update_guest_link(uuid, boolean, boolean, boolean), public.revoke_guest_link(uuid),
  public.decide_guest(uuid, text) from public, anon;
grant execute on function public.create_guest_link(uuid, boolean, boolean, timestamptz),
  public.update_guest_link(uuid, boolean, boolean, boolean), public.revoke_guest_link(uuid),
  public.decide_guest(uuid, text) to authenticated, service_role;

-- ---------------------------------------------------------------------------------------------
-- The guest web page, without an account: the link's token or the guest's id and secret are the
-- only proof.

-- What the page shows before asking: the meeting's title and the link's rules.
create or replace function public.guest_link_info(p_token text) returns jsonb
language plpgsql stable security definer set search_path = pg_catalog, public as $$
declare
  v_link public.meeting_guest_links;
  v_title text;
begin
  select * into v_link from public.meeting_guest_links where token = coalesce(p_token, '');
  if not found then
    raise exception 'El enlace para invitados no existe.' using errcode = 'P0002';
  end if;
  perform public.guest_link_check(v_link, true);
  select title into v_title from public.meetings where id = v_link.meeting_id;
  return jsonb_build_object('meeting_title', v_title, 'require_approval', v_link.require_approval,
                            'require_email', v_link.require_email, 'expires_at', v_link.expires_at);
end $$;

-- Asks to enter: a new guest, waiting when the link asks for approval, else admitted. The answer
-- holds the guest's id and its secret (shown only here) for following the request.
create or replace function public.guest_request_entry(p_token text, p_display_name text, p_email text default null)
returns jsonb
language plpgsql security definer set search_path = pg_catalog, public as $$
declare
  v_link public.meeting_guest_links;
  v_title text;
  v_name text := btrim(coalesce(p_display_name, ''));
  v_email text := nullif(lower(btrim(coalesce(p_email, ''))), '');
  v_secret text := public.new_guest_secret();
  v_guest public.meeting_guests;
begin
  -- The link's row lock counts waiting guests and seats one request at a time.
  select * into v_link from public.meeting_guest_links where token = coalesce(p_token, '') for update;
  if not found then
    raise exception 'El enlace para invitados no existe.' using errcode = 'P0002';
  end if;
  perform public.guest_link_check(v_link, true);
  if char_length(v_name) not between 1 and 80 then
    raise exception 'Escribe tu nombre (hasta 80 caracteres).' using errcode = '22023';
  end if;
  if v_email is null and v_link.require_email then
    raise exception 'Escribe tu correo electrónico para pedir entrar.' using errcode = 'KG005';
  end if;
  if v_email is not null and (char_length(v_email) > 254 or v_email !~ '^[^@\s]+@[^@\s]+\.[^@\s]+$') then
    raise exception 'El correo electrónico no es válido.' using errcode = '22023';
  end if;
  if v_link.require_approval then
    if (select count(*) from public.meeting_guests where link_id = v_link.id and status = 'waiting') >= 50 then
      raise exception 'Hay demasiadas personas esperando. Inténtalo en unos minutos.' using errcode = 'KG006';
    end if;
  end if;
  perform public.guest_seat_check(v_link.meeting_id);
  insert into public.meeting_guests (meeting_id, link_id, display_name, email, status, secret_hash)
  values (v_link.meeting_id, v_link.id, v_name, v_email,
          case when v_link.require_approval then 'waiting' else 'admitted' end, public.guest_secret_hash(v_secret))
  returning * into v_guest;
  select title into v_title from public.meetings where id = v_link.meeting_id;
  return jsonb_build_object('guest_id', v_guest.id, 'secret', v_secret, 'status', v_guest.status,
                            'meeting_id', v_guest.meeting_id, 'meeting_title', v_title);
end $$;

-- The guest's own request as it stands. A waiting guest whose link stopped admitting is told so
-- (its status becomes `expired`).
create or replace function public.guest_status(p_guest uuid, p_secret text) returns jsonb
language plpgsql security definer set search_path = pg_catalog, public as $$
declare
  v_guest public.meeting_guests := public.guest_by_secret(p_guest, p_secret);
  v_link public.meeting_guest_links;
begin
  if v_guest.status = 'waiting' then
    select * into v_link from public.meeting_guest_links where id = v_guest.link_id;
    if v_link.revoked_at is not null or v_link.expires_at <= now() then
      update public.meeting_guests set status = 'expired' where id = v_guest.id;
      v_guest.status := 'expired';
    end if;
  end if;
  return jsonb_build_object('guest_id', v_guest.id, 'meeting_id', v_guest.meeting_id, 'status', v_guest.status);
end $$;

-- Refuses a guest who is not admitted, each status with its own sentence.
create or replace function public.guest_admitted_check(p_guest public.meeting_guests) returns void
language plpgsql immutable set search_path = pg_catalog as $$
begin
  if p_guest.status <> 'admitted' then
    raise exception '%', case p_guest.status
        when 'waiting' then 'Todavía no te han admitido en la reunión.'
        when 'rejected' then 'Tu solicitud para entrar fue rechazada.'
        when 'removed' then 'Te sacaron de la reunión; no puedes volver a entrar con esta invitación.'
        when 'left' then 'Ya saliste de la reunión. Vuelve a pedir entrar.'
        else 'El enlace se cerró. Pide uno nuevo a quien organiza la reunión.' end
      using errcode = 'KG008';
  end if;
end $$;
revoke all on function public.guest_admitted_check(public.meeting_guests) from public, anon, authenticated;

-- A sign of life of an admitted guest in the call.
create or replace function public.guest_heartbeat(p_guest uuid, p_secret text) returns void
language plpgsql security definer set search_path = pg_catalog, public as $$
declare
  v_guest public.meeting_guests := public.guest_by_secret(p_guest, p_secret);
begin
  perform public.guest_admitted_check(v_guest);
  update public.meeting_guests set joined_at = coalesce(joined_at, now()), last_seen_at = now() where id = p_guest;
end $$;

-- The guest leaves (or gives up waiting); a decided request stays as it was decided.
create or replace function public.guest_leave(p_guest uuid, p_secret text) returns void
language plpgsql security definer set search_path = pg_catalog, public as $$
declare
  v_guest public.meeting_guests := public.guest_by_secret(p_guest, p_secret);
begin
  if v_guest.status in ('waiting', 'admitted') then
    update public.meeting_guests set status = 'left' where id = p_guest;
  end if;
end $$;

-- The media grant's data for an admitted guest (the token function's guest path): refused unless the
-- guest is admitted, its link is still active and unexpired, the meeting is not over and the company
-- has video minutes left (MEETING_QUOTA, as for members).
create or replace function public.meeting_guest_grant(p_meeting uuid, p_guest uuid, p_secret text) returns jsonb
language plpgsql security definer set search_path = pg_catalog, public as $$
declare
  v_guest public.meeting_guests := public.guest_by_secret(p_guest, p_secret);
  v_link public.meeting_guest_links;
  v_meeting public.meetings;
  v_used numeric;
begin
  if v_guest.meeting_id <> p_meeting then
    raise exception 'Esta solicitud para entrar no existe.' using errcode = 'P0002';
  end if;
  perform public.guest_admitted_check(v_guest);
  select * into v_link from public.meeting_guest_links where id = v_guest.link_id;
  perform public.guest_link_check(v_link, false);
  select * into v_meeting from public.meetings where id = p_meeting;
  if v_meeting.status in ('ended', 'cancelled') then
    raise exception 'La reunión ya terminó.' using errcode = '55000';
  end if;
  select coalesce(sum(extract(epoch from (coalesce(p.left_at, now()) - p.joined_at))) / 60, 0) into v_used
    from public.meeting_participants p join public.meetings m on m.id = p.meeting_id
   where m.org_id = v_meeting.org_id and p.joined_at >= date_trunc('month', now());
  if v_used >= (select monthly_minutes_budget from public.video_settings where id) then
    raise exception 'MEETING_QUOTA: La empresa agotó los minutos de video de este mes.' using errcode = 'P0001';
  end if;
  update public.meeting_guests set joined_at = coalesce(joined_at, now()), last_seen_at = now() where id = p_guest;
  return jsonb_build_object('title', v_meeting.title, 'identity', 'guest-' || v_guest.id::text,
                            'name', v_guest.display_name, 'room', p_meeting::text,
                            'ttl_minutes', (select max_token_minutes from public.video_settings where id));
end $$;

revoke all on function public.guest_link_info(text), public.guest_request_entry(text, text, text),
  public.guest_status(uuid, text), public.guest_heartbeat(uuid, text), public.guest_leave(uuid, text),
  public.meeting_guest_grant(uuid, uuid, text) from public;
grant execute on function public.guest_link_info(text), public.guest_request_entry(text, text, text),
  public.guest_status(uuid, text), public.guest_heartbeat(uuid, text), public.guest_leave(uuid, text)
  to anon, authenticated, service_role;
-- Called by the token function under the caller's role; called directly it gives no media token.
grant execute on function public.meeting_guest_grant(uuid, uuid, text) to anon, authenticated, service_role;

-- ---------------------------------------------------------------------------------------------
-- `guests:<meeting id>` (optionally followed by `:<subscription>`): the meeting's administrators
-- join it; nobody sends on it (each row is still filtered by its table's rules).
create or replace function realtime.rule_guests(p_topic text, p_kind text) returns boolean
language plpgsql stable set search_path = pg_catalog as $$
declare
  v_meeting uuid;
begin
  if p_kind is distinct from 'join' or split_part(p_topic, ':', 4) <> ''
     or nullif(current_setting('request.jwt.claim.sub', true), '') is null then
    return false;
  end if;
  begin
    v_meeting := split_part(p_topic, ':', 2)::uuid;
  exception when invalid_text_representation then
    return false;
  end;
  return public.meeting_administrable(v_meeting);
end $$;
revoke all on function realtime.rule_guests(text, text) from public;
grant execute on function realtime.rule_guests(text, text) to anon, authenticated, service_role;

insert into realtime.topic_rules (prefix, rule) values ('guests', 'realtime.rule_guests(text,text)')
on conflict (prefix) do update set rule = excluded.rule;
