-- Managing the people of a company: changing a member's role, job title, main unit and manager,
-- suspending, reactivating and removing them, and inviting people and revoking invitations. Each
-- procedure checks the caller's permission (members.manage) and rank itself: a manager acts only on
-- members of a lower rank (any rank from rank 100 on), never on themselves, and gives only roles of
-- a lower rank. Also: members read the profiles of all their company's memberships, suspended ones
-- included, so that a suspended member keeps their name in the directory and in old messages.

-- Whether the caller is an active member of a company where the user has a membership of any status.
create or replace function public.reads_profile_of(p_user uuid) returns boolean
language sql stable security definer set search_path = pg_catalog, public as $$
  select exists (select 1 from public.memberships a join public.memberships b on a.org_id = b.org_id
                 where a.user_id = auth.uid() and a.status = 'active' and b.user_id = p_user)
$$;
revoke all on function public.reads_profile_of(uuid) from public;
grant execute on function public.reads_profile_of(uuid) to authenticated, service_role;

drop policy profiles_read on public.profiles;
create policy profiles_read on public.profiles for select to authenticated
  using (id = auth.uid() or public.reads_profile_of(id) or public.is_platform_admin());

-- The membership a manager acts on, after the checks every managing procedure shares: the caller is
-- an active member holding members.manage, the target is someone else, and the target's rank is
-- below the caller's (or the caller's rank is 100). Raises the refusal otherwise.
create or replace function public.managed_membership(p_membership uuid) returns public.memberships
language plpgsql stable security definer set search_path = pg_catalog, public as $$
declare
  v_uid uuid := auth.uid();
  v_target public.memberships;
  v_rank integer;
  v_target_rank integer;
begin
  if v_uid is null then
    raise exception 'Inicia sesión para gestionar a las personas.' using errcode = '42501';
  end if;
  select * into v_target from public.memberships where id = p_membership;
  -- Someone outside the company learns nothing about its memberships.
  if v_target.id is null or not public.is_member(v_target.org_id) then
    raise exception 'No se encontró a esa persona en la empresa.' using errcode = 'P0002';
  end if;
  if not public.has_permission(v_target.org_id, 'members.manage') then
    raise exception 'No tienes permiso para gestionar a las personas de la empresa.' using errcode = '42501';
  end if;
  if v_target.user_id = v_uid then
    raise exception 'No puedes gestionar tu propia membresía.' using errcode = '42501';
  end if;
  v_rank := public.member_rank(v_target.org_id);
  select r.rank into v_target_rank from public.roles r where r.id = v_target.role_id;
  if v_rank < 100 and coalesce(v_target_rank, 0) >= v_rank then
    raise exception 'Solo puedes gestionar a personas de un rango inferior al tuyo.' using errcode = '42501';
  end if;
  return v_target;
end $$;

-- Whether the company keeps an active owner other than the given membership.
create or replace function public.other_owner_remains(p_org uuid, p_membership uuid) returns boolean
language sql stable security definer set search_path = pg_catalog, public as $$
  select exists (select 1 from public.memberships m join public.roles r on r.id = m.role_id
                 where m.org_id = p_org and m.id <> p_membership and m.status = 'active' and r.key = 'owner')
$$;

create or replace function public.is_owner_membership(p_membership public.memberships) returns boolean
language sql stable security definer set search_path = pg_catalog, public as $$
  select exists (select 1 from public.roles r where r.id = p_membership.role_id and r.key = 'owner')
$$;

revoke all on function public.managed_membership(uuid), public.other_owner_remains(uuid, uuid),
  public.is_owner_membership(public.memberships) from public, anon, authenticated;

-- Changes a member: role (null keeps it), job title, main unit and manager (a value sets it, the
-- clear flag empties it, neither keeps it), and the status ('active' or 'suspended').
create or replace function public.update_member(
  p_membership uuid, p_role uuid default null, p_job_title uuid default null, p_unit uuid default null,
  p_manager uuid default null, p_clear_job_title boolean default false, p_clear_unit boolean default false,
  p_clear_manager boolean default false, p_status text default null)
returns void
language plpgsql security definer set search_path = pg_catalog, public as $$
declare
  v_target public.memberships := public.managed_membership(p_membership);
  v_org uuid := v_target.org_id;
  v_rank integer := public.member_rank(v_target.org_id);
  v_role public.roles;
  v_new public.memberships := v_target;
  v_fields text[] := '{}';
begin
  if p_status is not null and p_status not in ('active', 'suspended') then
    raise exception 'El estado debe ser activo o suspendido.' using errcode = '22023';
  end if;

  if p_role is not null and p_role <> v_target.role_id then
    select * into v_role from public.roles where id = p_role and org_id = v_org;
    if v_role.id is null then
      raise exception 'El rol no pertenece a esta empresa.' using errcode = '22023';
    end if;
    if v_rank < 100 and v_role.rank >= v_rank then
      raise exception 'Solo puedes asignar roles de un rango inferior al tuyo.' using errcode = '42501';
    end if;
    v_new.role_id := p_role;
    v_fields := array_append(v_fields, 'role');
  end if;

  if p_clear_job_title then
    v_new.job_title_id := null;
  elsif p_job_title is not null then
    if not exists (select 1 from public.job_titles where id = p_job_title and org_id = v_org) then
      raise exception 'El cargo no pertenece a esta empresa.' using errcode = '22023';
    end if;
    v_new.job_title_id := p_job_title;
  end if;
  if v_new.job_title_id is distinct from v_target.job_title_id then
    v_fields := array_append(v_fields, 'job_title');
  end if;

  if p_clear_unit then
    v_new.primary_unit_id := null;
  elsif p_unit is not null then
    if not exists (select 1 from public.org_units where id = p_unit and org_id = v_org) then
      raise exception 'La unidad no pertenece a esta empresa.' using errcode = '22023';
    end if;
    v_new.primary_unit_id := p_unit;
  end if;
  if v_new.primary_unit_id is distinct from v_target.primary_unit_id then
    v_fields := array_append(v_fields, 'unit');
  end if;

  if p_clear_manager then
    v_new.manager_user_id := null;
  elsif p_manager is not null then
    if p_manager = v_target.user_id then
      raise exception 'Una persona no puede reportarse a sí misma.' using errcode = '22023';
    end if;
    if not exists (select 1 from public.memberships
                   where org_id = v_org and user_id = p_manager and status = 'active') then
      raise exception 'La persona a quien reporta debe ser un miembro activo de la empresa.' using errcode = '22023';
    end if;
    v_new.manager_user_id := p_manager;
  end if;
  if v_new.manager_user_id is distinct from v_target.manager_user_id then
    v_fields := array_append(v_fields, 'manager');
  end if;

  if p_status is not null and p_status <> v_target.status then
    v_new.status := p_status;
  end if;

  -- The company never loses its last active owner.
  if public.is_owner_membership(v_target) and v_target.status = 'active'
     and (v_new.status <> 'active' or v_new.role_id <> v_target.role_id)
     and not public.other_owner_remains(v_org, v_target.id) then
    raise exception 'La empresa debe conservar al menos un propietario activo.' using errcode = '42501';
  end if;

  if cardinality(v_fields) > 0 then
    update public.memberships
    set role_id = v_new.role_id, job_title_id = v_new.job_title_id, primary_unit_id = v_new.primary_unit_id,
        manager_user_id = v_new.manager_user_id
    where id = v_target.id;
    perform public.write_audit(v_org, 'member.updated', 'membership', v_target.id::text,
                               jsonb_build_object('fields', to_jsonb(v_fields), 'user_id', v_target.user_id));
  end if;
  if v_new.status <> v_target.status then
    update public.memberships set status = v_new.status where id = v_target.id;
    perform public.write_audit(v_org, 'member.updated', 'membership', v_target.id::text,
                               jsonb_build_object('status', v_new.status, 'user_id', v_target.user_id));
  end if;
end $$;

-- Removes a member from the company: their membership and their places in its units go; their
-- messages stay. Coming back takes a new invitation.
create or replace function public.remove_member(p_membership uuid) returns void
language plpgsql security definer set search_path = pg_catalog, public as $$
declare
  v_target public.memberships := public.managed_membership(p_membership);
begin
  if public.is_owner_membership(v_target) and not public.other_owner_remains(v_target.org_id, v_target.id) then
    raise exception 'La empresa debe conservar al menos un propietario activo.' using errcode = '42501';
  end if;
  delete from public.org_unit_members where org_id = v_target.org_id and user_id = v_target.user_id;
  update public.org_units set lead_user_id = null where org_id = v_target.org_id and lead_user_id = v_target.user_id;
  update public.memberships set manager_user_id = null
  where org_id = v_target.org_id and manager_user_id = v_target.user_id;
  delete from public.memberships where id = v_target.id;
  perform public.write_audit(v_target.org_id, 'member.removed', 'membership', v_target.id::text,
                             jsonb_build_object('user_id', v_target.user_id));
end $$;

-- A company's invitation lifetime in days: its setting when it is a whole number from 1 to 60, else 14.
create or replace function public.invite_expiry_days(p_settings jsonb) returns integer
language sql immutable set search_path = pg_catalog as $$
  select case when jsonb_typeof(p_settings -> 'invite_expiry_days') = 'number'
               and (p_settings ->> 'invite_expiry_days') ~ '^[0-9]+$'
               and (p_settings ->> 'invite_expiry_days')::integer between 1 and 60
              then (p_settings ->> 'invite_expiry_days')::integer else 14 end
$$;

-- Invites an e-mail address to the company with a role below the inviter's (never the owner's), an
-- optional job title and unit. The company's allowed domains (`settings.invite_domains`, none = any)
-- and lifetime (`settings.invite_expiry_days`) apply. Answers the invitation with its link's secret,
-- which is kept only as a digest and so can never be read again.
create or replace function public.create_invitation(
  p_org uuid, p_email text, p_role uuid, p_job_title uuid default null, p_unit uuid default null)
returns jsonb
language plpgsql security definer set search_path = pg_catalog, public as $$
declare
  v_uid uuid := auth.uid();
  v_email text := lower(btrim(coalesce(p_email, '')));
  v_domain text;
  v_settings jsonb;
  v_domains text[];
  v_role public.roles;
  v_rank integer;
  v_token text;
  v_inv public.invitations;
begin
  if v_uid is null then
    raise exception 'Inicia sesión para invitar a una persona.' using errcode = '42501';
  end if;
  if not public.is_member(p_org) then
    raise exception 'No se encontró la empresa.' using errcode = 'P0002';
  end if;
  if not public.has_permission(p_org, 'members.manage') then
    raise exception 'No tienes permiso para invitar personas a la empresa.' using errcode = '42501';
  end if;
  if v_email !~ '^[^@[:space:]<>(),;:"\\]+@[a-z0-9]([a-z0-9-]*[a-z0-9])?(\.[a-z0-9]([a-z0-9-]*[a-z0-9])?)+$'
     or char_length(v_email) > 254 then
    raise exception 'Escribe un correo electrónico válido.' using errcode = '22023';
  end if;
  v_domain := split_part(v_email, '@', 2);

  select settings into v_settings from public.organizations where id = p_org;
  select coalesce(array_agg(lower(btrim(d, ' @'))), '{}') into v_domains
  from jsonb_array_elements_text(case when jsonb_typeof(v_settings -> 'invite_domains') = 'array'
                                      then v_settings -> 'invite_domains' else '[]'::jsonb end) d
  where btrim(d, ' @') <> '';
  if cardinality(v_domains) > 0 and not (v_domain = any (v_domains)) then
    raise exception 'Solo se puede invitar a correos de: %.', array_to_string(v_domains, ', ')
      using errcode = '22023';
  end if;

  select * into v_role from public.roles where id = p_role and org_id = p_org;
  if v_role.id is null then
    raise exception 'El rol no pertenece a esta empresa.' using errcode = '22023';
  end if;
  v_rank := public.member_rank(p_org);
  if v_role.key = 'owner' or (v_rank < 100 and v_role.rank >= v_rank) then
    raise exception 'Solo puedes invitar con un rol de rango inferior al tuyo.' using errcode = '42501';
  end if;
  if p_job_title is not null and not exists (select 1 from public.job_titles where id = p_job_title and org_id = p_org)
  then
    raise exception 'El cargo no pertenece a esta empresa.' using errcode = '22023';
  end if;
  if p_unit is not null and not exists (select 1 from public.org_units where id = p_unit and org_id = p_org
                                                                        and not is_archived) then
    raise exception 'La unidad no pertenece a esta empresa.' using errcode = '22023';
  end if;
  if exists (select 1 from public.memberships m join public.profiles p on p.id = m.user_id
             where m.org_id = p_org and lower(p.email) = v_email) then
    raise exception 'Esa persona ya pertenece a la empresa.' using errcode = '23505';
  end if;
  if exists (select 1 from public.invitations
             where org_id = p_org and lower(email) = v_email and status = 'pending' and expires_at > now()) then
    raise exception 'Ya hay una invitación pendiente para ese correo. Revócala para enviar otra.'
      using errcode = '23505';
  end if;

  -- 244 random bits from two version-4 identifiers.
  v_token := replace(gen_random_uuid()::text || gen_random_uuid()::text, '-', '');
  insert into public.invitations (org_id, email, role_id, job_title_id, unit_id, token_hash, expires_at, invited_by)
  values (p_org, v_email, v_role.id, p_job_title, p_unit, encode(sha256(convert_to(v_token, 'UTF8')), 'hex'),
          now() + make_interval(days => public.invite_expiry_days(v_settings)), v_uid)
  returning * into v_inv;
  perform public.write_audit(p_org, 'invitation.created', 'invitation', v_inv.id::text,
                             jsonb_build_object('email', v_inv.email));
  return jsonb_build_object('id', v_inv.id, 'org_id', v_inv.org_id, 'email', v_inv.email, 'role_id', v_inv.role_id,
                            'status', v_inv.status, 'expires_at', v_inv.expires_at,
                            'created_at', v_inv.created_at, 'invited_by', v_inv.invited_by, 'token', v_token);
end $$;

-- Ends a pending invitation: its link stops working. The same rank rule as inviting holds.
create or replace function public.revoke_invitation(p_invitation uuid) returns void
language plpgsql security definer set search_path = pg_catalog, public as $$
declare
  v_inv public.invitations;
  v_role_rank integer;
  v_rank integer;
begin
  if auth.uid() is null then
    raise exception 'Inicia sesión para revocar la invitación.' using errcode = '42501';
  end if;
  select * into v_inv from public.invitations where id = p_invitation for update;
  if v_inv.id is null or not public.is_member(v_inv.org_id) then
    raise exception 'No se encontró la invitación.' using errcode = 'P0002';
  end if;
  if not public.has_permission(v_inv.org_id, 'members.manage') then
    raise exception 'No tienes permiso para revocar invitaciones.' using errcode = '42501';
  end if;
  v_rank := public.member_rank(v_inv.org_id);
  select rank into v_role_rank from public.roles where id = v_inv.role_id;
  if v_rank < 100 and coalesce(v_role_rank, 0) >= v_rank then
    raise exception 'Solo puedes revocar invitaciones con un rol de rango inferior al tuyo.' using errcode = '42501';
  end if;
  if v_inv.status <> 'pending' then
    raise exception 'Esta invitación ya no está pendiente.' using errcode = '22023';
  end if;
  update public.invitations set status = 'revoked' where id = v_inv.id;
  perform public.write_audit(v_inv.org_id, 'invitation.revoked', 'invitation', v_inv.id::text,
                             jsonb_build_object('email', v_inv.email));
end $$;

revoke all on function public.update_member(uuid, uuid, uuid, uuid, uuid, boolean, boolean, boolean, text),
  public.remove_member(uuid), public.create_invitation(uuid, text, uuid, uuid, uuid),
  public.revoke_invitation(uuid), public.invite_expiry_days(jsonb) from public, anon;
grant execute on function public.update_member(uuid, uuid, uuid, uuid, uuid, boolean, boolean, boolean, text),
  public.remove_member(uuid), public.create_invitation(uuid, text, uuid, uuid, uuid),
  public.revoke_invitation(uuid) to authenticated, service_role;
