-- The platform console: plans and their cap on active members, the suspension of a company (which
-- blocks its members' data on the server while they still see their company and its reason), the
-- access requests of the public web form, the usage alerts, the guards of the platform's budget
-- settings and the `platform_*` procedures of the operators. Every platform procedure and table
-- refuses anyone who is not a platform administrator; each change writes a platform audit entry.

-- The refusal of every platform procedure to a caller who is not a platform administrator.
create or replace function public.require_platform_admin() returns void
language plpgsql stable security definer set search_path = pg_catalog, public as $$
begin
  if not public.is_platform_admin() then
    raise exception 'permission denied: sólo el equipo de la plataforma puede hacer esto' using errcode = '42501';
  end if;
end $$;
revoke all on function public.require_platform_admin() from public, anon, authenticated;

-- Plans. A company's plan caps its active members; null is no limit.
create table public.plans (
  id uuid primary key default gen_random_uuid(),
  name text not null check (char_length(btrim(name)) between 2 and 60),
  max_members integer check (max_members >= 1),
  is_active boolean not null default true,
  created_at timestamptz not null default now()
);
insert into public.plans (id, name, max_members) values
  ('00000000-0000-4000-8000-0000000000a1', 'Inicial', 10),
  ('00000000-0000-4000-8000-0000000000a2', 'Equipo', 50),
  ('00000000-0000-4000-8000-0000000000a3', 'Empresa', null);

-- Every company has a plan; the unlimited one unless an operator chooses another.
update public.organizations set plan_id = '00000000-0000-4000-8000-0000000000a3' where plan_id is null;
alter table public.organizations
  alter column plan_id set default '00000000-0000-4000-8000-0000000000a3',
  alter column plan_id set not null,
  add constraint organizations_plan_id_fkey foreign key (plan_id) references public.plans (id);

alter table public.plans enable row level security;
revoke all on public.plans from public, anon, authenticated;
grant all on public.plans to service_role;
grant select on public.plans to authenticated;
create policy plans_read on public.plans for select to authenticated using (public.is_platform_admin());

-- The cap, held whoever makes a membership active (an accepted invitation, a reactivation, an
-- account made with a company): the company's row is locked first, so two acceptances at once are
-- counted one after the other.
create or replace function public.enforce_plan_cap() returns trigger
language plpgsql security definer set search_path = pg_catalog, public as $$
declare
  v_max integer;
  v_plan text;
  v_active integer;
begin
  if new.status <> 'active' or (tg_op = 'UPDATE' and old.status = 'active') then
    return new;
  end if;
  select p.max_members, p.name into v_max, v_plan
    from public.organizations o join public.plans p on p.id = o.plan_id
   where o.id = new.org_id
     for update of o;
  if v_max is null then
    return new;
  end if;
  select count(*) into v_active from public.memberships
   where org_id = new.org_id and status = 'active' and id <> new.id;
  if v_active >= v_max then
    raise exception 'La empresa ya tiene % personas activas, el máximo de su plan «%». Pide a la empresa que amplíe su plan o desactive a alguien.',
      v_active, v_plan using errcode = 'P0001';
  end if;
  return new;
end $$;
revoke all on function public.enforce_plan_cap() from public, anon, authenticated;
create trigger memberships_plan_cap before insert or update of status on public.memberships
  for each row execute function public.enforce_plan_cap();

create or replace function public.plan_allows_member(p_org uuid) returns boolean
language sql stable security definer set search_path = pg_catalog, public as $$
  select coalesce((select p.max_members is null
                          or (select count(*) from public.memberships m
                               where m.org_id = o.id and m.status = 'active') < p.max_members
                     from public.organizations o join public.plans p on p.id = o.plan_id
                    where o.id = p_org), false)
$$;
-- For the server's own procedures (the trigger above holds the cap whatever they do).
revoke all on function public.plan_allows_member(uuid) from public, anon, authenticated;
grant execute on function public.plan_allows_member(uuid) to service_role;

-- Suspension. A member of a suspended company is no member for the company's data: every rule
-- that asks `is_member`, `has_permission` or `member_rank` now also asks that the company is
-- active. The member keeps seeing the company itself and their own role, so the frame can show
-- the reason.
create or replace function public.is_member(p_org uuid) returns boolean
language sql stable security definer set search_path = pg_catalog, public as $$
  select exists (select 1 from public.memberships m join public.organizations o on o.id = m.org_id
                 where m.org_id = p_org and m.user_id = auth.uid() and m.status = 'active'
                   and o.status = 'active')
$$;

create or replace function public.has_permission(p_org uuid, p_key text) returns boolean
language sql stable security definer set search_path = pg_catalog, public as $$
  select exists (
    select 1 from public.memberships m join public.roles r on r.id = m.role_id
      join public.organizations o on o.id = m.org_id
    where m.org_id = p_org and m.user_id = auth.uid() and m.status = 'active' and o.status = 'active'
      and (r.key = 'owner'
           or exists (select 1 from public.role_permissions rp
                      where rp.role_id = r.id and rp.permission_key = p_key)))
$$;

create or replace function public.member_rank(p_org uuid) returns integer
language sql stable security definer set search_path = pg_catalog, public as $$
  select coalesce((select r.rank from public.memberships m join public.roles r on r.id = m.role_id
                     join public.organizations o on o.id = m.org_id
                   where m.org_id = p_org and m.user_id = auth.uid() and m.status = 'active'
                     and o.status = 'active'), 0)
$$;

-- An active membership of the caller, whatever the company's state.
create or replace function public.belongs_to(p_org uuid) returns boolean
language sql stable security definer set search_path = pg_catalog, public as $$
  select exists (select 1 from public.memberships
                 where org_id = p_org and user_id = auth.uid() and status = 'active')
$$;
revoke all on function public.belongs_to(uuid) from public;
grant execute on function public.belongs_to(uuid) to authenticated, service_role;

create policy organizations_read_suspended on public.organizations for select to authenticated
  using (status = 'suspended' and public.belongs_to(id));
create policy roles_read_own on public.roles for select to authenticated
  using (exists (select 1 from public.memberships m
                 where m.role_id = roles.id and m.user_id = auth.uid() and m.status = 'active'));

-- Access requests sent by the public web form (outside this system, with the service key).
create table public.access_requests (
  id uuid primary key default gen_random_uuid(),
  created_at timestamptz not null default now(),
  full_name text not null check (char_length(btrim(full_name)) between 1 and 200),
  email text not null check (char_length(email) between 3 and 320),
  phone text check (char_length(phone) <= 40),
  kind text not null default 'access' check (kind in ('access', 'contact')),
  company text check (char_length(company) <= 200),
  company_size text check (char_length(company_size) <= 40),
  message text check (char_length(message) <= 4000),
  status text not null default 'new' check (status in ('new', 'contacted', 'converted', 'discarded'))
);
create index access_requests_created on public.access_requests (created_at desc);
alter table public.access_requests enable row level security;
revoke all on public.access_requests from public, anon, authenticated;
grant all on public.access_requests to service_role;
grant select on public.access_requests to authenticated;
create policy access_requests_read on public.access_requests for select to authenticated
  using (public.is_platform_admin());

-- Alerts raised when the month's usage reaches a threshold of its budget; one per kind, threshold
-- and month. Written by `platform_overview`.
create table public.usage_alerts (
  id bigint generated always as identity primary key,
  kind text not null check (kind in ('video', 'storage', 'egress')),
  threshold integer not null check (threshold between 1 and 100),
  month date not null,
  created_at timestamptz not null default now(),
  constraint usage_alerts_once unique (kind, threshold, month)
);
alter table public.usage_alerts enable row level security;
revoke all on public.usage_alerts from public, anon, authenticated;
grant all on public.usage_alerts to service_role;
grant select on public.usage_alerts to authenticated;
create policy usage_alerts_read on public.usage_alerts for select to authenticated
  using (public.is_platform_admin());

-- The budget settings: only platform administrators read and change them. A refused change is
-- an error, not an update of no rows: the statement trigger runs even when the rules hide the row.
alter table public.video_settings alter column provider set default 'livekit_cloud';
update public.video_settings set provider = 'livekit_cloud' where provider not in ('livekit_cloud', 'livekit_selfhosted');
alter table public.video_settings
  add constraint video_settings_provider_check check (provider in ('livekit_cloud', 'livekit_selfhosted'));
grant update (provider) on public.video_settings to authenticated;

drop policy video_settings_read on public.video_settings;
create policy video_settings_read on public.video_settings for select to authenticated
  using (public.is_platform_admin());
drop policy storage_settings_read on public.storage_settings;
create policy storage_settings_read on public.storage_settings for select to authenticated
  using (public.is_platform_admin());

create or replace function public.guard_platform_settings() returns trigger
language plpgsql security definer set search_path = pg_catalog, public as $$
begin
  if current_setting('role', true) in ('anon', 'authenticated') and not public.is_platform_admin() then
    raise exception 'permission denied for table %', tg_table_name using errcode = '42501';
  end if;
  return null;
end $$;
revoke all on function public.guard_platform_settings() from public, anon, authenticated;
create trigger video_settings_guard before update on public.video_settings
  for each statement execute function public.guard_platform_settings();
create trigger storage_settings_guard before update on public.storage_settings
  for each statement execute function public.guard_platform_settings();

-- What the free plans of the providers allow; the message carries the marker the client reads.
create or replace function public.check_video_budget() returns trigger
language plpgsql set search_path = pg_catalog as $$
begin
  if new.monthly_minutes_budget > 5000 or new.monthly_gb_budget > 50 then
    raise exception 'video_budget_free: el plan gratuito permite como máximo 5000 minutos y 50 GB al mes'
      using errcode = '22023';
  end if;
  new.updated_at := now();
  return new;
end $$;
create trigger video_settings_budget before update on public.video_settings
  for each row execute function public.check_video_budget();

create or replace function public.check_storage_budget() returns trigger
language plpgsql set search_path = pg_catalog as $$
begin
  if new.total_budget_bytes > 1073741824 or new.monthly_egress_budget_bytes > 5368709120
     or new.max_file_bytes > 52428800 or new.org_quota_bytes > new.total_budget_bytes then
    raise exception 'storage_budget_free: el plan gratuito permite como máximo 1 GB guardado, 5 GB de descargas al mes y 50 MB por archivo, y una empresa no puede tener más espacio que el total'
      using errcode = '22023';
  end if;
  new.updated_at := now();
  return new;
end $$;
create trigger storage_settings_budget before update on public.storage_settings
  for each row execute function public.check_storage_budget();

create or replace function public.audit_platform_settings() returns trigger
language plpgsql security definer set search_path = pg_catalog, public as $$
begin
  perform public.write_audit(null, 'platform.settings', tg_table_name, null, '{}'::jsonb, 'platform');
  return null;
end $$;
revoke all on function public.audit_platform_settings() from public, anon, authenticated;
create trigger video_settings_audit after update on public.video_settings
  for each row execute function public.audit_platform_settings();
create trigger storage_settings_audit after update on public.storage_settings
  for each row execute function public.audit_platform_settings();

-- Overview: counts, the month's usage against the budgets, and the alerts (raised here when a
-- threshold is first reached in a month).
create or replace function public.platform_overview() returns jsonb
language plpgsql volatile security definer set search_path = pg_catalog, public as $$
declare
  v_month date := date_trunc('month', now())::date;
  v_video public.video_settings;
  v_storage public.storage_settings;
  v_minutes numeric;
  v_est_gb numeric;
  v_used bigint;
  v_egress bigint;
  v_kind text;
  v_pct numeric;
  v_threshold integer;
  v_tickets bigint := 0;
begin
  perform public.require_platform_admin();
  -- The support desk's table, when it is there.
  if to_regclass('public.support_tickets') is not null then
    execute 'select count(*) from public.support_tickets where status in (''open'', ''in_progress'')' into v_tickets;
  end if;
  select * into v_video from public.video_settings where id;
  select * into v_storage from public.storage_settings where id;

  select coalesce(sum(extract(epoch from (coalesce(p.left_at, now()) - p.joined_at))) / 60, 0) into v_minutes
    from public.meeting_participants p where p.joined_at >= v_month;
  -- About 1.5 Mbit/s per participant: 0.011 GB per participant minute.
  v_est_gb := round(v_minutes * 0.011, 1);
  select coalesce(sum(size_bytes), 0) into v_used from public.files where status in ('ready', 'trashed');
  select coalesce(sum(size_bytes), 0) into v_egress from public.file_downloads where created_at >= v_month;

  foreach v_kind in array array['video', 'storage', 'egress'] loop
    v_pct := case v_kind
      when 'video' then case when v_video.monthly_minutes_budget > 0 then v_minutes * 100 / v_video.monthly_minutes_budget end
      when 'storage' then case when v_storage.total_budget_bytes > 0 then v_used * 100.0 / v_storage.total_budget_bytes end
      else case when v_storage.monthly_egress_budget_bytes > 0 then v_egress * 100.0 / v_storage.monthly_egress_budget_bytes end
    end;
    foreach v_threshold in array array[80, 95, 100] loop
      if v_pct >= v_threshold then
        insert into public.usage_alerts (kind, threshold, month) values (v_kind, v_threshold, v_month)
          on conflict on constraint usage_alerts_once do nothing;
      end if;
    end loop;
  end loop;

  return jsonb_build_object(
    'orgs_active', (select count(*) from public.organizations where status = 'active'),
    'orgs_suspended', (select count(*) from public.organizations where status = 'suspended'),
    'users', (select count(*) from auth.users),
    'users_30d', (select count(*) from auth.users where created_at >= now() - interval '30 days'),
    'members_active', (select count(*) from public.memberships where status = 'active'),
    'tickets_open', v_tickets,
    'requests_new', (select count(*) from public.access_requests where status = 'new'),
    'video', case when v_video.id is not null then jsonb_build_object(
      'provider', v_video.provider, 'minutes', round(v_minutes), 'minutes_budget', v_video.monthly_minutes_budget,
      'est_gb', v_est_gb, 'gb_budget', v_video.monthly_gb_budget) end,
    'storage', jsonb_build_object('used', v_used, 'budget', v_storage.total_budget_bytes,
      'egress_month', v_egress, 'egress_budget', v_storage.monthly_egress_budget_bytes),
    'alerts', coalesce((select jsonb_agg(jsonb_build_object('kind', a.kind, 'threshold', a.threshold,
                                                            'month', a.month, 'created_at', a.created_at)
                                         order by a.created_at desc, a.threshold desc)
                          from (select * from public.usage_alerts order by created_at desc limit 20) a), '[]'::jsonb));
end $$;

-- Companies: matched by name, legal name, identifier or id (a plain substring, no pattern).
create or replace function public.platform_orgs(p_search text default '') returns jsonb
language plpgsql stable security definer set search_path = pg_catalog, public as $$
declare
  v_q text := lower(btrim(coalesce(p_search, '')));
begin
  perform public.require_platform_admin();
  return coalesce((
    select jsonb_agg(jsonb_build_object(
             'id', o.id, 'trade_name', o.trade_name, 'created_at', o.created_at,
             'owner_email', (select u.email from public.memberships m join public.roles r on r.id = m.role_id
                               join auth.users u on u.id = m.user_id
                              where m.org_id = o.id and r.key = 'owner' order by m.joined_at limit 1),
             'members', (select count(*) from public.memberships m where m.org_id = o.id and m.status = 'active'),
             'max_members', p.max_members,
             'storage_bytes', public.org_storage_used(o.id),
             'last_activity', greatest(
                (select max(created_at) from public.messages where org_id = o.id),
                (select max(created_at) from public.files where org_id = o.id),
                (select max(created_at) from public.audit_logs where org_id = o.id),
                (select max(joined_at) from public.memberships where org_id = o.id)),
             'plan_id', o.plan_id, 'status', o.status, 'suspended_reason', o.suspended_reason)
           order by o.trade_name, o.id)
      from public.organizations o join public.plans p on p.id = o.plan_id
     where v_q = ''
        or position(v_q in lower(o.trade_name)) > 0 or position(v_q in lower(o.legal_name)) > 0
        or position(v_q in o.slug) > 0 or position(v_q in o.id::text) > 0), '[]'::jsonb);
end $$;

-- Suspends (with the reason the members will see) or reactivates a company. Each member's own
-- membership row is touched, so their session learns it at once through its membership feed.
create or replace function public.platform_set_org_status(p_org uuid, p_status text, p_reason text default null)
returns void
language plpgsql security definer set search_path = pg_catalog, public as $$
declare
  v_reason text := nullif(btrim(coalesce(p_reason, '')), '');
begin
  perform public.require_platform_admin();
  if p_status not in ('active', 'suspended') then
    raise exception 'Estado de empresa no válido.' using errcode = '22023';
  end if;
  if p_status = 'suspended' and (v_reason is null or char_length(v_reason) > 500) then
    raise exception 'Indica el motivo de la suspensión (hasta 500 caracteres).' using errcode = '22023';
  end if;
  update public.organizations
     set status = p_status, suspended_reason = case when p_status = 'suspended' then v_reason end
   where id = p_org;
  if not found then
    raise exception 'La empresa no existe.' using errcode = 'P0002';
  end if;
  update public.memberships set joined_at = joined_at where org_id = p_org;
  if p_status = 'suspended' then
    perform public.write_audit(p_org, 'platform.org_suspended', 'organization', p_org::text,
                               jsonb_build_object('reason', v_reason), 'platform');
  else
    perform public.write_audit(p_org, 'platform.org_reactivated', 'organization', p_org::text, '{}'::jsonb, 'platform');
  end if;
end $$;

create or replace function public.platform_set_org_plan(p_org uuid, p_plan uuid) returns void
language plpgsql security definer set search_path = pg_catalog, public as $$
declare
  v_name text;
begin
  perform public.require_platform_admin();
  select name into v_name from public.plans where id = p_plan;
  if v_name is null then
    raise exception 'El plan no existe.' using errcode = 'P0002';
  end if;
  update public.organizations set plan_id = p_plan where id = p_org;
  if not found then
    raise exception 'La empresa no existe.' using errcode = 'P0002';
  end if;
  perform public.write_audit(p_org, 'platform.org_plan', 'organization', p_org::text,
                             jsonb_build_object('plan', v_name), 'platform');
end $$;

create or replace function public.platform_update_plan(p_plan uuid, p_name text, p_max_members integer default null)
returns void
language plpgsql security definer set search_path = pg_catalog, public as $$
declare
  v_name text := btrim(coalesce(p_name, ''));
begin
  perform public.require_platform_admin();
  if char_length(v_name) < 2 or char_length(v_name) > 60 then
    raise exception 'El nombre del plan debe tener entre 2 y 60 caracteres.' using errcode = '22023';
  end if;
  if p_max_members is not null and p_max_members < 1 then
    raise exception 'El máximo de personas debe ser al menos 1, o vacío para no tener límite.' using errcode = '22023';
  end if;
  update public.plans set name = v_name, max_members = p_max_members where id = p_plan;
  if not found then
    raise exception 'El plan no existe.' using errcode = 'P0002';
  end if;
  perform public.write_audit(null, 'platform.plan_updated', 'plan', p_plan::text,
                             jsonb_build_object('name', v_name, 'max_members', p_max_members), 'platform');
end $$;

-- A company's roles, the lowest last.
create or replace function public.platform_org_roles(p_org uuid) returns table (id uuid, key text, name text)
language plpgsql stable security definer set search_path = pg_catalog, public as $$
begin
  perform public.require_platform_admin();
  return query select r.id, r.key, r.name from public.roles r where r.org_id = p_org order by r.rank desc, r.name;
end $$;

-- Accounts matched by e-mail or name (a plain substring of the trimmed text), at most 50.
create or replace function public.platform_users(p_search text) returns jsonb
language plpgsql stable security definer set search_path = pg_catalog, public as $$
declare
  v_q text := lower(btrim(coalesce(p_search, '')));
begin
  perform public.require_platform_admin();
  if char_length(v_q) < 3 then
    return '[]'::jsonb;
  end if;
  return coalesce((
    select jsonb_agg(row order by row ->> 'email')
      from (select jsonb_build_object(
                     'id', u.id, 'full_name', nullif(p.full_name, ''), 'email', u.email,
                     'email_confirmed', u.email_confirmed_at is not null,
                     'created_at', u.created_at, 'last_sign_in_at', u.last_sign_in_at,
                     'orgs', coalesce((select jsonb_agg(jsonb_build_object('org', o.trade_name, 'role', r.name,
                                                                           'status', m.status) order by o.trade_name)
                                         from public.memberships m join public.organizations o on o.id = m.org_id
                                         join public.roles r on r.id = m.role_id
                                        where m.user_id = u.id), '[]'::jsonb),
                     'sessions', (select count(*) from auth.sessions s where s.user_id = u.id)) as row
              from auth.users u left join public.profiles p on p.id = u.id
             where position(v_q in lower(u.email)) > 0 or position(v_q in lower(coalesce(p.full_name, ''))) > 0
             order by u.email
             limit 50) found), '[]'::jsonb);
end $$;

-- Ends every login session of an account; their tokens are refused from then on (the ended
-- sessions are recorded and announced to the running backend).
create or replace function public.platform_revoke_user_sessions(p_user uuid) returns integer
language plpgsql security definer set search_path = pg_catalog, public as $$
declare
  v_count integer;
  v_email text;
begin
  perform public.require_platform_admin();
  select email into v_email from auth.users where id = p_user;
  if v_email is null then
    raise exception 'La cuenta no existe.' using errcode = 'P0002';
  end if;
  delete from auth.sessions where user_id = p_user;
  get diagnostics v_count = row_count;
  perform public.write_audit(null, 'platform.user_sessions_revoked', 'user', p_user::text,
                             jsonb_build_object('email', v_email, 'sessions', v_count), 'platform');
  return v_count;
end $$;

create or replace function public.platform_admin_list()
returns table (user_id uuid, full_name text, email text, created_at timestamptz)
language plpgsql stable security definer set search_path = pg_catalog, public as $$
begin
  perform public.require_platform_admin();
  return query
    select a.user_id, p.full_name, u.email, a.created_at
      from public.platform_admins a join public.profiles p on p.id = a.user_id join auth.users u on u.id = a.user_id
     order by a.created_at, u.email;
end $$;

create or replace function public.platform_add_admin(p_email text) returns void
language plpgsql security definer set search_path = pg_catalog, public as $$
declare
  v_user auth.users;
begin
  perform public.require_platform_admin();
  select * into v_user from auth.users where lower(email) = lower(btrim(coalesce(p_email, '')));
  if v_user.id is null then
    raise exception 'No existe una cuenta con ese correo.' using errcode = 'P0002';
  end if;
  if v_user.email_confirmed_at is null then
    raise exception 'Sólo se puede nombrar a cuentas con correo verificado.' using errcode = 'P0001';
  end if;
  insert into public.platform_admins (user_id) values (v_user.id) on conflict (user_id) do nothing;
  if found then
    perform public.write_audit(null, 'platform.admin_added', 'user', v_user.id::text,
                               jsonb_build_object('email', v_user.email), 'platform');
  end if;
end $$;

-- The administrators are locked first, so two removals at once cannot leave none.
create or replace function public.platform_remove_admin(p_user uuid) returns void
language plpgsql security definer set search_path = pg_catalog, public as $$
declare
  v_email text;
begin
  perform public.require_platform_admin();
  lock table public.platform_admins in share row exclusive mode;
  if not exists (select 1 from public.platform_admins where user_id = p_user) then
    raise exception 'Esa cuenta no es superadministradora.' using errcode = 'P0002';
  end if;
  if (select count(*) from public.platform_admins) <= 1 then
    raise exception 'Debe quedar al menos un superadministrador.' using errcode = 'P0001';
  end if;
  select email into v_email from auth.users where id = p_user;
  delete from public.platform_admins where user_id = p_user;
  perform public.write_audit(null, 'platform.admin_removed', 'user', p_user::text,
                             jsonb_build_object('email', v_email), 'platform');
end $$;

create or replace function public.platform_set_access_request(p_id uuid, p_status text) returns void
language plpgsql security definer set search_path = pg_catalog, public as $$
declare
  v_email text;
begin
  perform public.require_platform_admin();
  if p_status not in ('new', 'contacted', 'converted', 'discarded') then
    raise exception 'Estado de solicitud no válido.' using errcode = '22023';
  end if;
  update public.access_requests set status = p_status where id = p_id returning email into v_email;
  if not found then
    raise exception 'La solicitud no existe.' using errcode = 'P0002';
  end if;
  perform public.write_audit(null, 'platform.request_status', 'access_request', p_id::text,
                             jsonb_build_object('email', v_email, 'status', p_status), 'platform');
end $$;

revoke all on function public.platform_overview(), public.platform_orgs(text),
  public.platform_set_org_status(uuid, text, text), public.platform_set_org_plan(uuid, uuid),
  public.platform_update_plan(uuid, text, integer), public.platform_org_roles(uuid), public.platform_users(text),
  public.platform_revoke_user_sessions(uuid), public.platform_admin_list(), public.platform_add_admin(text),
  public.platform_remove_admin(uuid), public.platform_set_access_request(uuid, text) from public, anon;
grant execute on function public.platform_overview(), public.platform_orgs(text),
  public.platform_set_org_status(uuid, text, text), public.platform_set_org_plan(uuid, uuid),
  public.platform_update_plan(uuid, text, integer), public.platform_org_roles(uuid), public.platform_users(text),
  public.platform_revoke_user_sessions(uuid), public.platform_admin_list(), public.platform_add_admin(text),
  public.platform_remove_admin(uuid), public.platform_set_access_request(uuid, text) to authenticated, service_role;

-- The membership of an account made by `platform-create-user`, run under the operator's claims
-- (under the plan's cap). Answers why the membership could not be added, or null when it was.
create or replace function public.platform_add_created_member(p_user uuid, p_org uuid, p_role uuid) returns text
language plpgsql security definer set search_path = pg_catalog, public as $$
declare
  v_org public.organizations;
begin
  perform public.require_platform_admin();
  select * into v_org from public.organizations where id = p_org;
  if v_org.id is null then
    return 'la empresa no existe.';
  end if;
  if v_org.status <> 'active' then
    return 'la empresa está suspendida.';
  end if;
  if not exists (select 1 from public.roles where id = p_role and org_id = p_org) then
    return 'el rol no pertenece a esa empresa.';
  end if;
  begin
    insert into public.memberships (user_id, org_id, role_id, status, joined_at)
    values (p_user, p_org, p_role, 'active', now());
  exception when raise_exception then
    return sqlerrm;
  end;
  return null;
end $$;
revoke all on function public.platform_add_created_member(uuid, uuid, uuid) from public, anon;
grant execute on function public.platform_add_created_member(uuid, uuid, uuid) to authenticated, service_role;

-- A new access request is announced to every platform administrator, in the company they work in
-- now (the last one chosen, else their first), since notifications belong to a company; an
-- administrator without one finds it in the console's list.
create or replace function public.notify_access_request() returns trigger
language plpgsql security definer set search_path = pg_catalog, public as $$
declare
  v_admin record;
begin
  for v_admin in
    select a.user_id,
           coalesce((select m.org_id from public.memberships m
                      where m.user_id = a.user_id and m.status = 'active' and m.org_id = p.last_org_id),
                    (select m.org_id from public.memberships m
                      where m.user_id = a.user_id and m.status = 'active' order by m.joined_at, m.org_id limit 1))
             as org_id
      from public.platform_admins a join public.profiles p on p.id = a.user_id
  loop
    if v_admin.org_id is not null then
      perform public.create_notification(v_admin.user_id, v_admin.org_id, 'access_request',
        'Nueva solicitud de acceso', new.full_name || coalesce(' · ' || new.company, ''),
        jsonb_build_object('admin', 'requests'));
    end if;
  end loop;
  return null;
end $$;
revoke all on function public.notify_access_request() from public, anon, authenticated;
create trigger access_requests_notify after insert on public.access_requests
  for each row execute function public.notify_access_request();
