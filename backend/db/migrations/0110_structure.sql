-- The organisation of a company: units (departments, areas and teams) in a tree, their members, and
-- the job titles that may report to one another. Members of the company read all of it; holders of
-- structure.manage write it, and a unit's responsible person adds and removes that unit's members.

create table public.org_units (
  id uuid primary key default gen_random_uuid(),
  org_id uuid not null references public.organizations (id) on delete cascade,
  name text not null check (char_length(btrim(name)) between 2 and 80),
  kind text not null check (kind in ('department', 'area', 'team')),
  parent_id uuid references public.org_units (id) on delete set null,
  lead_user_id uuid references auth.users (id) on delete set null,
  description text check (char_length(description) <= 500),
  color text not null default 'teal',
  icon text not null default 'users',
  is_archived boolean not null default false,
  created_at timestamptz not null default now(),
  constraint org_units_not_own_parent check (parent_id is null or parent_id <> id),
  -- Lets members and child units name the company together with the unit.
  constraint org_units_org_id_key unique (org_id, id)
);
create index org_units_org on public.org_units (org_id, name);

create table public.org_unit_members (
  unit_id uuid not null references public.org_units (id) on delete cascade,
  user_id uuid not null references auth.users (id) on delete cascade,
  org_id uuid not null references public.organizations (id) on delete cascade,
  added_at timestamptz not null default now(),
  primary key (unit_id, user_id),
  constraint org_unit_members_unit_org foreign key (org_id, unit_id) references public.org_units (org_id, id)
    on delete cascade
);
create index org_unit_members_org on public.org_unit_members (org_id);
create index org_unit_members_user on public.org_unit_members (user_id);

create table public.job_titles (
  id uuid primary key default gen_random_uuid(),
  org_id uuid not null references public.organizations (id) on delete cascade,
  name text not null check (char_length(btrim(name)) between 2 and 80),
  reports_to_id uuid references public.job_titles (id) on delete set null,
  created_at timestamptz not null default now(),
  constraint job_titles_not_own_superior check (reports_to_id is null or reports_to_id <> id)
);
create index job_titles_org on public.job_titles (org_id, name);

-- A member's title and main unit point at these tables; deleting one leaves the member without it.
alter table public.memberships
  add constraint memberships_job_title_id_fkey foreign key (job_title_id) references public.job_titles (id)
    on delete set null,
  add constraint memberships_primary_unit_id_fkey foreign key (primary_unit_id) references public.org_units (id)
    on delete set null;

-- A unit member's company is the unit's, whatever the writer sent; a parent unit or a superior title
-- lies in the same company.
create or replace function public.org_unit_members_company() returns trigger
language plpgsql security definer set search_path = pg_catalog, public as $$
begin
  select u.org_id into new.org_id from public.org_units u where u.id = new.unit_id;
  return new;
end $$;
create trigger org_unit_members_company before insert or update of unit_id, org_id on public.org_unit_members
  for each row execute function public.org_unit_members_company();

create or replace function public.org_units_same_company() returns trigger
language plpgsql security definer set search_path = pg_catalog, public as $$
begin
  if new.parent_id is not null and not exists (
       select 1 from public.org_units p where p.id = new.parent_id and p.org_id = new.org_id) then
    raise exception 'La unidad superior no pertenece a esta empresa.' using errcode = '23514';
  end if;
  return new;
end $$;
create trigger org_units_same_company before insert or update of parent_id, org_id on public.org_units
  for each row execute function public.org_units_same_company();

create or replace function public.job_titles_same_company() returns trigger
language plpgsql security definer set search_path = pg_catalog, public as $$
begin
  if new.reports_to_id is not null and not exists (
       select 1 from public.job_titles p where p.id = new.reports_to_id and p.org_id = new.org_id) then
    raise exception 'El cargo superior no pertenece a esta empresa.' using errcode = '23514';
  end if;
  return new;
end $$;
create trigger job_titles_same_company before insert or update of reports_to_id, org_id on public.job_titles
  for each row execute function public.job_titles_same_company();

revoke all on function public.org_unit_members_company(), public.org_units_same_company(),
  public.job_titles_same_company() from public;

-- Whether the caller belongs to the unit or is its responsible person (both count as its people).
create or replace function public.in_unit(p_unit uuid) returns boolean
language sql stable security definer set search_path = pg_catalog, public as $$
  select exists (select 1 from public.org_units u
                 where u.id = p_unit and public.is_member(u.org_id)
                   and (u.lead_user_id = auth.uid()
                        or exists (select 1 from public.org_unit_members m
                                   where m.unit_id = u.id and m.user_id = auth.uid())))
$$;

-- Whether the caller may change the members of a unit: structure.manage, or its responsible person.
create or replace function public.manages_unit_members(p_unit uuid) returns boolean
language sql stable security definer set search_path = pg_catalog, public as $$
  select exists (select 1 from public.org_units u
                 where u.id = p_unit and public.is_member(u.org_id)
                   and (public.has_permission(u.org_id, 'structure.manage') or u.lead_user_id = auth.uid()))
$$;

revoke all on function public.in_unit(uuid), public.manages_unit_members(uuid) from public;
grant execute on function public.in_unit(uuid), public.manages_unit_members(uuid)
  to authenticated, service_role;

alter table public.org_units enable row level security;
alter table public.org_unit_members enable row level security;
alter table public.job_titles enable row level security;

revoke all on public.org_units, public.org_unit_members, public.job_titles from public, anon, authenticated;
grant all on public.org_units, public.org_unit_members, public.job_titles to service_role;

grant select, delete on public.org_units to authenticated;
grant insert (org_id, name, kind, parent_id, lead_user_id, description, color, icon, is_archived),
  update (name, kind, parent_id, lead_user_id, description, color, icon, is_archived)
  on public.org_units to authenticated;
create policy org_units_read on public.org_units for select to authenticated
  using (public.is_member(org_id) or public.is_platform_admin());
create policy org_units_insert on public.org_units for insert to authenticated
  with check (public.has_permission(org_id, 'structure.manage'));
create policy org_units_update on public.org_units for update to authenticated
  using (public.has_permission(org_id, 'structure.manage'))
  with check (public.has_permission(org_id, 'structure.manage'));
create policy org_units_delete on public.org_units for delete to authenticated
  using (public.has_permission(org_id, 'structure.manage'));

grant select, delete on public.org_unit_members to authenticated;
grant insert (unit_id, user_id, org_id) on public.org_unit_members to authenticated;
create policy org_unit_members_read on public.org_unit_members for select to authenticated
  using (public.is_member(org_id) or public.is_platform_admin());
-- Only active members of the unit's company may be added.
create policy org_unit_members_insert on public.org_unit_members for insert to authenticated
  with check (public.manages_unit_members(unit_id)
              and exists (select 1 from public.memberships m
                          where m.org_id = org_unit_members.org_id and m.user_id = org_unit_members.user_id
                            and m.status = 'active'));
create policy org_unit_members_delete on public.org_unit_members for delete to authenticated
  using (public.manages_unit_members(unit_id));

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
