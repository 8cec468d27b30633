-- People of a company: notifications and the realtime topics of the company frame (the directory's
-- change feeds, live presence and each user's notifications); job titles where the structure's
-- migration has not made them.

-- Job titles of a company, which the directory names. They belong to the organisation structure;
-- this makes them only where the structure's migration has not (the same table and rules).
do $$
begin
  if to_regclass('public.job_titles') is not null then
    return;
  end if;
  create table public.job_titles (
    id uuid primary key default gen_random_uuid(),
    org_id uuid not null references public.organizations (id) on delete cascade,
    name text not null check (char_length(btrim(name)) between 2 and 80),
    reports_to_id uuid references public.job_titles (id) on delete set null,
    created_at timestamptz not null default now(),
    constraint job_titles_not_own_superior check (reports_to_id is null or reports_to_id <> id)
  );
  create index job_titles_org on public.job_titles (org_id, name);
  -- Deleting a title leaves its holders without one.
  alter table public.memberships
    add constraint memberships_job_title_id_fkey foreign key (job_title_id) references public.job_titles (id)
      on delete set null;

  create or replace function public.job_titles_same_company() returns trigger
  language plpgsql security definer set search_path = pg_catalog, public as $f$
  begin
    if new.reports_to_id is not null and not exists (
         select 1 from public.job_titles p where p.id = new.reports_to_id and p.org_id = new.org_id) then
      raise exception 'El cargo superior no pertenece a esta empresa.' using errcode = '23514';
    end if;
    return new;
  end $f$;
  revoke all on function public.job_titles_same_company() from public;
  create trigger job_titles_same_company before insert or update of reports_to_id, org_id on public.job_titles
    for each row execute function public.job_titles_same_company();

  alter table public.job_titles enable row level security;
  revoke all on public.job_titles from public, anon, authenticated;
  grant all on public.job_titles to service_role;
  grant select, delete on public.job_titles to authenticated;
  grant insert (org_id, name, reports_to_id), update (name, reports_to_id) on public.job_titles to authenticated;
  create policy job_titles_read on public.job_titles for select to authenticated
    using (public.is_member(org_id) or public.is_platform_admin());
  create policy job_titles_insert on public.job_titles for insert to authenticated
    with check (public.has_permission(org_id, 'structure.manage'));
  create policy job_titles_update on public.job_titles for update to authenticated
    using (public.has_permission(org_id, 'structure.manage'))
    with check (public.has_permission(org_id, 'structure.manage'));
  create policy job_titles_delete on public.job_titles for delete to authenticated
    using (public.has_permission(org_id, 'structure.manage'));
end $$;

-- Notifications: made only by the backend, read, marked read and removed only by their recipient,
-- and only while the recipient is an active member of the company they belong to.
create table public.notifications (
  id uuid primary key default gen_random_uuid(),
  user_id uuid not null references public.profiles (id) on delete cascade,
  org_id uuid not null references public.organizations (id) on delete cascade,
  kind text not null check (char_length(kind) between 1 and 40),
  title text not null,
  body text,
  link jsonb not null default '{}'::jsonb check (jsonb_typeof(link) = 'object'),
  read_at timestamptz,
  created_at timestamptz not null default now()
);
create index notifications_recipient on public.notifications (user_id, org_id, created_at desc);

alter table public.notifications enable row level security;
revoke all on public.notifications from public, anon, authenticated;
grant all on public.notifications to service_role;
grant select, delete on public.notifications to authenticated;
grant update (read_at) on public.notifications to authenticated;
create policy notifications_read on public.notifications for select to authenticated
  using (user_id = auth.uid() and public.is_member(org_id));
create policy notifications_mark on public.notifications for update to authenticated
  using (user_id = auth.uid() and public.is_member(org_id))
  with check (user_id = auth.uid() and public.is_member(org_id));
create policy notifications_remove on public.notifications for delete to authenticated
  using (user_id = auth.uid() and public.is_member(org_id));

-- How the backend's own procedures create a notification. The recipient must be an active member
-- of the company; the link is an object of text values. Not callable by clients.
create or replace function public.create_notification(
  p_user uuid, p_org uuid, p_kind text, p_title text, p_body text default null, p_link jsonb default '{}'::jsonb)
returns uuid
language plpgsql security definer set search_path = pg_catalog, public as $$
declare
  v_id uuid;
  v_link jsonb := coalesce(p_link, '{}'::jsonb);
begin
  if jsonb_typeof(v_link) <> 'object'
     or exists (select 1 from jsonb_each(v_link) e where jsonb_typeof(e.value) <> 'string') then
    raise exception 'El enlace de la notificación debe ser un objeto de textos.' using errcode = '22023';
  end if;
  if not exists (select 1 from public.memberships
                 where org_id = p_org and user_id = p_user and status = 'active') then
    return null;
  end if;
  insert into public.notifications (user_id, org_id, kind, title, body, link)
  values (p_user, p_org, p_kind, p_title, p_body, v_link)
  returning id into v_id;
  return v_id;
end $$;
revoke all on function public.create_notification(uuid, uuid, text, text, text, jsonb) from public, anon, authenticated;
grant execute on function public.create_notification(uuid, uuid, text, text, text, jsonb) to service_role;

-- Topics of the company frame. Each rule answers under the caller's own role and claims.

-- `org:<company id>`: the company's active members join it, and each announces presence only under
-- its own user id (the server names the join's presence key in realtime.presence_key).
create or replace function realtime.rule_org(p_topic text, p_kind text) returns boolean
language plpgsql stable set search_path = pg_catalog as $$
declare
  v_org uuid;
begin
  if p_kind is null or split_part(p_topic, ':', 3) <> '' then
    return false;
  end if;
  begin
    v_org := split_part(p_topic, ':', 2)::uuid;
  exception when invalid_text_representation then
    return false;
  end;
  if p_kind = 'presence'
     and coalesce(current_setting('realtime.presence_key', true), '')
         is distinct from coalesce(current_setting('request.jwt.claim.sub', true), '') then
    return false;
  end if;
  return public.is_member(v_org);
end $$;

-- A company's change feeds (`people:<company id>` here, and the feeds later subsystems add): for the
-- company's active members; nobody sends on them (each row is still filtered by its table's rules).
create or replace function realtime.rule_company_feed(p_topic text, p_kind text) returns boolean
language plpgsql stable set search_path = pg_catalog as $$
declare
  v_org uuid;
begin
  if p_kind is distinct from 'join' or split_part(p_topic, ':', 3) <> '' then
    return false;
  end if;
  begin
    v_org := split_part(p_topic, ':', 2)::uuid;
  exception when invalid_text_representation then
    return false;
  end;
  return public.is_member(v_org);
end $$;
revoke all on function realtime.rule_company_feed(text, text) from public;
grant execute on function realtime.rule_company_feed(text, text) to anon, authenticated, service_role;

-- `notif:<user id>:<company id>`: that user alone, while an active member of that company; nobody
-- sends on it.
create or replace function realtime.rule_notif(p_topic text, p_kind text) returns boolean
language plpgsql stable set search_path = pg_catalog as $$
declare
  v_org uuid;
begin
  if p_kind is distinct from 'join' or split_part(p_topic, ':', 4) <> ''
     or split_part(p_topic, ':', 2) is distinct from nullif(current_setting('request.jwt.claim.sub', true), '') then
    return false;
  end if;
  begin
    v_org := split_part(p_topic, ':', 3)::uuid;
  exception when invalid_text_representation then
    return false;
  end;
  return public.is_member(v_org);
end $$;
revoke all on function realtime.rule_notif(text, text) from public;
grant execute on function realtime.rule_notif(text, text) to anon, authenticated, service_role;

insert into realtime.topic_rules (prefix, rule) values
  ('people', 'realtime.rule_company_feed(text,text)'),
  ('notif', 'realtime.rule_notif(text,text)')
on conflict (prefix) do update set rule = excluded.rule;
