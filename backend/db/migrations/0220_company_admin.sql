-- Company administration: roles edited within the rank rules, the members' login sessions listed and
-- ended, the company's data and invitation settings, and the audit entries of each of those changes.
-- Every procedure checks the caller's permission and rank itself; the audit log is written here only
-- through `write_audit`.

-- The rank of a member's role in a company, whatever the membership's state; null when not a member.
create or replace function public.role_rank_of(p_org uuid, p_user uuid) returns integer
language sql stable security definer set search_path = pg_catalog, public as $$
  select r.rank from public.memberships m join public.roles r on r.id = m.role_id
  where m.org_id = p_org and m.user_id = p_user
$$;
revoke all on function public.role_rank_of(uuid, uuid) from public, anon, authenticated;

-- Whether the caller may act on a member: the member is the caller, or the caller is owner level,
-- or the member's rank is lower than the caller's.
create or replace function public.may_act_on_member(p_org uuid, p_user uuid) returns boolean
language sql stable security definer set search_path = pg_catalog, public as $$
  select p_user = auth.uid()
         or public.member_rank(p_org) >= 100
         or coalesce(public.role_rank_of(p_org, p_user), 100) < public.member_rank(p_org)
$$;
revoke all on function public.may_act_on_member(uuid, uuid) from public, anon, authenticated;

-- Roles -------------------------------------------------------------------------------------------

create or replace function public.upsert_role(p_org uuid, p_role uuid, p_name text, p_rank integer,
  p_permissions text[], p_description text default null)
returns uuid
language plpgsql security definer set search_path = pg_catalog, public as $$
declare
  v_my_rank integer := public.member_rank(p_org);
  v_owner_level boolean := public.member_rank(p_org) >= 100;
  v_name text := btrim(coalesce(p_name, ''));
  v_description text := nullif(btrim(coalesce(p_description, '')), '');
  v_wanted text[] := coalesce((select array_agg(distinct k) from unnest(p_permissions) k where k is not null),
                              '{}');
  v_role public.roles;
  v_held text[] := '{}';
  v_key text;
begin
  if not public.has_permission(p_org, 'roles.manage') then
    raise exception 'No tienes permiso para administrar roles en esta empresa.' using errcode = '42501';
  end if;
  if char_length(v_name) < 2 or char_length(v_name) > 60 then
    raise exception 'El nombre del rol debe tener entre 2 y 60 caracteres.' using errcode = '22023';
  end if;
  if char_length(v_description) > 200 then
    raise exception 'La descripción del rol admite hasta 200 caracteres.' using errcode = '22023';
  end if;
  select k into v_key from unnest(v_wanted) k where not exists (select 1 from public.permissions p where p.key = k)
  limit 1;
  if v_key is not null then
    raise exception 'El permiso «%» no existe.', v_key using errcode = '22023';
  end if;

  if p_role is not null then
    select * into v_role from public.roles where id = p_role and org_id = p_org for update;
    if v_role.id is null then
      raise exception 'El rol no existe en esta empresa.' using errcode = 'P0002';
    end if;
    if v_role.key = 'owner' then
      raise exception 'El rol de propietario no se puede modificar.' using errcode = '42501';
    end if;
    if not v_owner_level and v_role.rank >= v_my_rank then
      raise exception 'Sólo puedes modificar roles de rango inferior al tuyo.' using errcode = '42501';
    end if;
    if v_role.is_system and p_rank is distinct from v_role.rank then
      raise exception 'El rango de un rol de sistema es fijo.' using errcode = '22023';
    end if;
    select coalesce(array_agg(permission_key), '{}') into v_held from public.role_permissions where role_id = v_role.id;
  end if;

  if not (v_role.id is not null and v_role.is_system) then
    if p_rank is null or p_rank < 1 or p_rank > 99 then
      raise exception 'El rango debe estar entre 1 y 99.' using errcode = '22023';
    end if;
    if not v_owner_level and p_rank >= v_my_rank then
      raise exception 'Sólo puedes asignar un rango inferior al tuyo (%).', v_my_rank using errcode = '42501';
    end if;
  end if;

  -- A key may be added or withdrawn only by someone who holds it; keys kept as they were pass.
  select k into v_key from (
    select k from unnest(v_wanted) k where not (k = any (v_held))
    union all
    select k from unnest(v_held) k where not (k = any (v_wanted))) changed
  where not public.has_permission(p_org, k)
  limit 1;
  if v_key is not null then
    raise exception 'No puedes otorgar ni retirar el permiso «%», porque no lo tienes.', v_key using errcode = '42501';
  end if;

  if v_role.id is null then
    insert into public.roles (org_id, name, description, rank, is_system)
    values (p_org, v_name, v_description, p_rank, false)
    returning * into v_role;
  else
    update public.roles set name = v_name, description = v_description,
      rank = case when is_system then rank else p_rank end
    where id = v_role.id
    returning * into v_role;
  end if;
  delete from public.role_permissions where role_id = v_role.id and not (permission_key = any (v_wanted));
  insert into public.role_permissions (role_id, permission_key, org_id)
  select v_role.id, k, p_org from unnest(v_wanted) k
  on conflict (role_id, permission_key) do nothing;

  -- The holders' sessions follow their memberships' feed: a no-op update of each membership of the
  -- role tells every open screen of its holders to read the role and its keys again.
  update public.memberships set role_id = role_id where role_id = v_role.id;

  perform public.write_audit(p_org, 'role.saved', 'role', v_role.id::text,
    jsonb_build_object('name', v_role.name, 'rank', v_role.rank, 'permissions', to_jsonb(v_wanted)));
  return v_role.id;
end $$;

create or replace function public.delete_role(p_role uuid) returns void
language plpgsql security definer set search_path = pg_catalog, public as $$
declare
  v_role public.roles;
  v_count integer;
begin
  select * into v_role from public.roles where id = p_role for update;
  if v_role.id is null or not public.is_member(v_role.org_id) then
    raise exception 'El rol no existe.' using errcode = 'P0002';
  end if;
  if not public.has_permission(v_role.org_id, 'roles.manage') then
    raise exception 'No tienes permiso para administrar roles en esta empresa.' using errcode = '42501';
  end if;
  if v_role.key = 'owner' or v_role.is_system then
    raise exception 'Los roles de sistema no se pueden eliminar.' using errcode = '42501';
  end if;
  if public.member_rank(v_role.org_id) < 100 and v_role.rank >= public.member_rank(v_role.org_id) then
    raise exception 'Sólo puedes eliminar roles de rango inferior al tuyo.' using errcode = '42501';
  end if;
  select count(*) into v_count from public.memberships where role_id = v_role.id;
  if v_count > 0 then
    raise exception 'El rol está asignado a % persona(s). Asígnales otro rol antes de eliminarlo.', v_count
      using errcode = '55006';
  end if;
  -- A pending invitation would otherwise disappear with its role.
  if exists (select 1 from public.invitations where role_id = v_role.id and status = 'pending') then
    raise exception 'Hay invitaciones pendientes con este rol. Revócalas antes de eliminarlo.' using errcode = '55006';
  end if;
  delete from public.roles where id = v_role.id;
  perform public.write_audit(v_role.org_id, 'role.deleted', 'role', v_role.id::text,
    jsonb_build_object('name', v_role.name));
end $$;

-- Login sessions ----------------------------------------------------------------------------------

-- The login sessions of the company's members, the most recently active first.
create or replace function public.org_sessions(p_org uuid)
returns table (id uuid, user_id uuid, user_agent text, ip text, created_at timestamptz, last_active timestamptz)
language plpgsql stable security definer set search_path = pg_catalog, public as $$
begin
  if not public.has_permission(p_org, 'sessions.manage') then
    raise exception 'No tienes permiso para ver las sesiones de esta empresa.' using errcode = '42501';
  end if;
  return query
    select s.id, s.user_id, coalesce(s.user_agent, ''), coalesce(s.ip, ''), s.created_at, s.updated_at
    from auth.sessions s
    where exists (select 1 from public.memberships m where m.org_id = p_org and m.user_id = s.user_id)
    order by s.updated_at desc, s.id;
end $$;

-- Ending a session deletes it with its refresh tokens; the trigger of auth.sessions records the end,
-- so the running backend refuses its access tokens at once and closes its channels.
create or replace function public.revoke_session(p_org uuid, p_session uuid) returns void
language plpgsql security definer set search_path = pg_catalog, public as $$
declare
  v_user uuid;
begin
  if not public.has_permission(p_org, 'sessions.manage') then
    raise exception 'No tienes permiso para cerrar sesiones en esta empresa.' using errcode = '42501';
  end if;
  select s.user_id into v_user from auth.sessions s
  where s.id = p_session
    and exists (select 1 from public.memberships m where m.org_id = p_org and m.user_id = s.user_id)
  for update;
  if v_user is null then
    raise exception 'La sesión no existe o ya se cerró.' using errcode = 'P0002';
  end if;
  if not public.may_act_on_member(p_org, v_user) then
    raise exception 'Sólo puedes cerrar sesiones de personas con un rol inferior al tuyo.' using errcode = '42501';
  end if;
  delete from auth.sessions where id = p_session;
  perform public.write_audit(p_org, 'session.revoked', 'user', v_user::text, '{}'::jsonb);
end $$;

create or replace function public.revoke_member_sessions(p_org uuid, p_user uuid) returns integer
language plpgsql security definer set search_path = pg_catalog, public as $$
declare
  v_count integer;
begin
  if not public.has_permission(p_org, 'sessions.manage') then
    raise exception 'No tienes permiso para cerrar sesiones en esta empresa.' using errcode = '42501';
  end if;
  if public.role_rank_of(p_org, p_user) is null then
    raise exception 'Esa persona no es miembro de esta empresa.' using errcode = 'P0002';
  end if;
  if not public.may_act_on_member(p_org, p_user) then
    raise exception 'Sólo puedes cerrar sesiones de personas con un rol inferior al tuyo.' using errcode = '42501';
  end if;
  with ended as (delete from auth.sessions where user_id = p_user returning 1)
  select count(*) into v_count from ended;
  perform public.write_audit(p_org, 'sessions.revoked', 'user', p_user::text, jsonb_build_object('count', v_count));
  return v_count;
end $$;

-- Company data and settings ------------------------------------------------------------------------

-- The limits of the company's data. Rows written before these rules are left as they are.
alter table public.organizations
  add constraint organizations_trade_name_len check (char_length(btrim(trade_name)) between 2 and 120) not valid,
  add constraint organizations_legal_name_len check (char_length(btrim(legal_name)) between 2 and 200) not valid,
  add constraint organizations_tax_id_len check (char_length(tax_id) <= 40) not valid,
  add constraint organizations_country_len check (char_length(country) <= 60) not valid,
  add constraint organizations_contact_phone_len check (char_length(contact_phone) <= 40) not valid,
  add constraint organizations_address_len check (char_length(address) <= 240) not valid,
  add constraint organizations_contact_email_check
    check (contact_email ~ '^[^[:space:]@]+@[^[:space:]@]+\.[^[:space:]@]+$') not valid;

-- The settings change only through update_org_settings. A member without org.manage who updates the
-- company gets a refusal (the row stays visible to the update, the check refuses it) instead of an
-- update that silently matches nothing.
revoke update (settings) on public.organizations from authenticated;
drop policy organizations_update on public.organizations;
create policy organizations_update on public.organizations for update to authenticated
  using (public.is_member(id)) with check (public.has_permission(id, 'org.manage'));

create or replace function public.check_organization_change() returns trigger
language plpgsql security definer set search_path = pg_catalog, public as $$
begin
  if new.timezone is distinct from old.timezone
     and not exists (select 1 from pg_timezone_names where name = new.timezone) then
    raise exception 'La zona horaria «%» no existe. Elige una de la lista.', new.timezone using errcode = '22023';
  end if;
  -- A logo is an object of the company's own folder in org-logos.
  if new.logo_path is distinct from old.logo_path and new.logo_path is not null
     and new.logo_path !~ ('^' || new.id::text || '/logo-[0-9a-f-]{36}\.[a-z0-9]{1,10}$') then
    raise exception 'El logo debe estar en la carpeta de la empresa.' using errcode = '22023';
  end if;
  return new;
end $$;
revoke all on function public.check_organization_change() from public, anon, authenticated;
create trigger organizations_check_change before update on public.organizations
  for each row execute function public.check_organization_change();

-- One audit entry per change of the company's data or logo, naming the changed columns.
create or replace function public.audit_organization_change() returns trigger
language plpgsql security definer set search_path = pg_catalog, public as $$
declare
  v_fields text[];
begin
  select coalesce(array_agg(n.key order by n.key), '{}') into v_fields
  from jsonb_each(to_jsonb(new)) n join jsonb_each(to_jsonb(old)) o on o.key = n.key
  where n.key in ('trade_name', 'legal_name', 'tax_id', 'country', 'contact_email', 'contact_phone', 'address',
                  'timezone', 'logo_path')
    and n.value is distinct from o.value;
  if cardinality(v_fields) > 0 then
    perform public.write_audit(new.id, 'organization.updated', 'organization', new.id::text,
      jsonb_build_object('fields', to_jsonb(v_fields)));
  end if;
  return null;
end $$;
revoke all on function public.audit_organization_change() from public, anon, authenticated;
create trigger organizations_audit_change after update on public.organizations
  for each row execute function public.audit_organization_change();

-- The invitation rules: the allowed e-mail domains (empty: any) and the lifetime of new invitations.
create or replace function public.update_org_settings(p_org uuid, p_settings jsonb) returns void
language plpgsql security definer set search_path = pg_catalog, public as $$
declare
  v_domains jsonb := coalesce(p_settings -> 'invite_domains', '[]'::jsonb);
  v_days jsonb := p_settings -> 'invite_expiry_days';
  v_list text[];
  v_bad text;
begin
  if not public.has_permission(p_org, 'org.manage') then
    raise exception 'No tienes permiso para cambiar la configuración de esta empresa.' using errcode = '42501';
  end if;
  if jsonb_typeof(v_domains) <> 'array'
     or exists (select 1 from jsonb_array_elements(v_domains) e where jsonb_typeof(e) <> 'string') then
    raise exception 'Los dominios permitidos deben ser una lista de textos.' using errcode = '22023';
  end if;
  select coalesce(array_agg(distinct d order by d), '{}') into v_list
  from (select lower(regexp_replace(btrim(e), '^@', '')) d from jsonb_array_elements_text(v_domains) e) x
  where d <> '';
  select d into v_bad from unnest(v_list) d
  where d !~ '^([a-z0-9]([a-z0-9-]{0,61}[a-z0-9])?\.)+[a-z]{2,63}$' limit 1;
  if v_bad is not null then
    raise exception 'El dominio «%» no es válido.', v_bad using errcode = '22023';
  end if;
  if v_days is null or jsonb_typeof(v_days) <> 'number' or (v_days #>> '{}')::numeric <> trunc((v_days #>> '{}')::numeric)
     or (v_days #>> '{}')::numeric not between 1 and 60 then
    raise exception 'La vigencia de las invitaciones debe ser un número entero de días entre 1 y 60.'
      using errcode = '22023';
  end if;
  update public.organizations
  set settings = coalesce(settings, '{}'::jsonb)
                 || jsonb_build_object('invite_domains', to_jsonb(v_list),
                                       'invite_expiry_days', (v_days #>> '{}')::integer)
  where id = p_org;
  perform public.write_audit(p_org, 'settings.updated', 'organization', p_org::text,
    jsonb_build_object('invite_domains', to_jsonb(v_list), 'invite_expiry_days', (v_days #>> '{}')::integer));
end $$;

revoke all on function public.upsert_role(uuid, uuid, text, integer, text[], text), public.delete_role(uuid),
  public.org_sessions(uuid), public.revoke_session(uuid, uuid), public.revoke_member_sessions(uuid, uuid),
  public.update_org_settings(uuid, jsonb) from public, anon;
grant execute on function public.upsert_role(uuid, uuid, text, integer, text[], text), public.delete_role(uuid),
  public.org_sessions(uuid), public.revoke_session(uuid, uuid), public.revoke_member_sessions(uuid, uuid),
  public.update_org_settings(uuid, jsonb) to authenticated, service_role;

notify pgrst, 'reload schema';
