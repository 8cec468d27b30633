-- Companies, their members, roles and permissions, profiles, invitations and the private contact
-- data of members, with their row rules and the procedures of onboarding.

create table public.profiles (
  id uuid primary key references auth.users (id) on delete cascade,
  full_name text not null default '',
  email text,
  avatar_path text,
  presence text not null default 'available' check (presence in ('available', 'busy', 'away', 'dnd')),
  status_text text check (char_length(status_text) <= 120),
  appearance text check (appearance in ('light', 'dark', 'system')),
  last_org_id uuid,
  timezone text,
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now()
);

create table public.organizations (
  id uuid primary key default gen_random_uuid(),
  slug text not null,
  trade_name text not null check (char_length(btrim(trade_name)) >= 2),
  legal_name text not null check (char_length(btrim(legal_name)) >= 2),
  tax_id text,
  country text,
  contact_email text,
  contact_phone text,
  address text,
  timezone text not null default 'America/Santiago',
  logo_path text,
  settings jsonb not null default '{"invite_domains": [], "invite_expiry_days": 14}'::jsonb,
  status text not null default 'active' check (status in ('active', 'suspended')),
  suspended_reason text,
  plan_id uuid,
  created_by uuid references auth.users (id) on delete set null,
  created_at timestamptz not null default now(),
  constraint organizations_slug_key unique (slug),
  constraint organizations_slug_check check (slug ~ '^[a-z0-9][a-z0-9-]{1,46}[a-z0-9]$')
);

alter table public.profiles
  add constraint profiles_last_org_id_fkey foreign key (last_org_id) references public.organizations (id)
  on delete set null;

create table public.roles (
  id uuid primary key default gen_random_uuid(),
  org_id uuid not null references public.organizations (id) on delete cascade,
  key text,
  name text not null check (char_length(name) between 2 and 60),
  description text check (char_length(description) <= 200),
  rank integer not null check (rank between 1 and 100),
  is_system boolean not null default false,
  created_at timestamptz not null default now(),
  constraint roles_org_key unique (org_id, key)
);
create index roles_org on public.roles (org_id);

create table public.permissions (
  key text primary key,
  category text not null,
  description text not null
);

create table public.role_permissions (
  role_id uuid not null references public.roles (id) on delete cascade,
  permission_key text not null references public.permissions (key) on delete cascade,
  org_id uuid not null references public.organizations (id) on delete cascade,
  primary key (role_id, permission_key)
);
create index role_permissions_org on public.role_permissions (org_id);

create table public.memberships (
  id uuid primary key default gen_random_uuid(),
  user_id uuid not null references public.profiles (id) on delete cascade,
  org_id uuid not null references public.organizations (id) on delete cascade,
  role_id uuid not null references public.roles (id),
  job_title_id uuid,
  primary_unit_id uuid,
  -- Points at the account, not the profile, so that the profile embed of memberships stays unique.
  manager_user_id uuid references auth.users (id) on delete set null,
  show_phone boolean not null default false,
  status text not null default 'active' check (status in ('active', 'suspended')),
  joined_at timestamptz not null default now(),
  dashboard jsonb,
  constraint memberships_org_user_key unique (org_id, user_id)
);
create index memberships_user on public.memberships (user_id);

create table public.platform_admins (
  user_id uuid primary key references public.profiles (id) on delete cascade,
  created_at timestamptz not null default now()
);

create table public.invitations (
  id uuid primary key default gen_random_uuid(),
  org_id uuid not null references public.organizations (id) on delete cascade,
  email text not null check (position('@' in email) > 1),
  role_id uuid not null references public.roles (id) on delete cascade,
  job_title_id uuid,
  unit_id uuid,
  status text not null default 'pending' check (status in ('pending', 'accepted', 'revoked', 'expired')),
  -- Only the digest of the link's secret is kept; the secret itself is shown once to the inviter.
  token_hash text not null unique,
  expires_at timestamptz not null default now() + interval '14 days',
  invited_by uuid references auth.users (id) on delete set null,
  accepted_by uuid references auth.users (id) on delete set null,
  accepted_at timestamptz,
  created_at timestamptz not null default now()
);
create index invitations_org on public.invitations (org_id, status);
create index invitations_email on public.invitations (lower(email)) where status = 'pending';

create table public.profile_private (
  id uuid primary key references public.profiles (id) on delete cascade,
  phone text,
  updated_at timestamptz not null default now()
);

create table public.member_contacts (
  membership_id uuid primary key references public.memberships (id) on delete cascade,
  org_id uuid not null references public.organizations (id) on delete cascade,
  user_id uuid not null references auth.users (id) on delete cascade,
  work_phone text,
  updated_at timestamptz not null default now()
);
create index member_contacts_org on public.member_contacts (org_id);

-- The catalogue of permission keys, the same for every company.
insert into public.permissions (key, category, description) values
  ('org.manage', 'organizacion', 'Editar los datos, el logotipo y la configuración de la empresa'),
  ('structure.manage', 'organizacion', 'Gestionar departamentos, áreas, equipos y cargos'),
  ('departments.view_all', 'organizacion', 'Ver y abrir el canal de cualquier unidad'),
  ('members.manage', 'personas', 'Invitar, suspender y gestionar a las personas de rango inferior'),
  ('roles.manage', 'permisos', 'Crear, editar y eliminar roles de rango inferior'),
  ('channels.create', 'mensajeria', 'Crear canales públicos y privados'),
  ('channels.manage', 'mensajeria', 'Moderar canales y crear canales de departamento'),
  ('meetings.create', 'reuniones', 'Crear y programar reuniones y llamadas'),
  ('calendar.org_manage', 'calendario', 'Gestionar el calendario de la empresa'),
  ('files.manage', 'archivos', 'Gestionar todos los archivos y carpetas de la empresa'),
  ('audit.view', 'seguridad', 'Ver el registro de auditoría'),
  ('sessions.manage', 'seguridad', 'Ver y cerrar las sesiones de las personas de la empresa');

-- Helpers of the row rules. They run as their owner so that a rule never recurses into the
-- rules of the tables it reads; each answers only about the caller.

create or replace function public.is_platform_admin() returns boolean
language sql stable security definer set search_path = pg_catalog, public as $$
  select exists (select 1 from public.platform_admins where user_id = auth.uid())
$$;

-- An active membership of the caller in the company. A suspended member is no member.
create or replace function public.is_member(p_org uuid) returns boolean
language sql stable security definer set search_path = pg_catalog, public as $$
  select exists (select 1 from public.memberships
                 where org_id = p_org and user_id = auth.uid() and status = 'active')
$$;

create or replace function public.has_permission(p_org uuid, p_key text) returns boolean
language sql stable security definer set search_path = pg_catalog, public as $$
  select exists (
    select 1 from public.memberships m join public.roles r on r.id = m.role_id
    where m.org_id = p_org and m.user_id = auth.uid() and m.status = 'active'
      and (r.key = 'owner'
           or exists (select 1 from public.role_permissions rp
                      where rp.role_id = r.id and rp.permission_key = p_key)))
$$;

-- The rank of the caller's role in the company, 0 when not an active member.
create or replace function public.member_rank(p_org uuid) returns integer
language sql stable security definer set search_path = pg_catalog, public as $$
  select coalesce((select r.rank from public.memberships m join public.roles r on r.id = m.role_id
                   where m.org_id = p_org and m.user_id = auth.uid() and m.status = 'active'), 0)
$$;

-- Whether the caller and another user are both active members of some company.
create or replace function public.shares_company(p_user uuid) returns boolean
language sql stable security definer set search_path = pg_catalog, public as $$
  select exists (select 1 from public.memberships a join public.memberships b on a.org_id = b.org_id
                 where a.user_id = auth.uid() and a.status = 'active'
                   and b.user_id = p_user and b.status = 'active')
$$;

revoke all on function public.is_platform_admin(), public.is_member(uuid), public.has_permission(uuid, text),
  public.member_rank(uuid), public.shares_company(uuid) from public;
grant execute on function public.is_platform_admin(), public.is_member(uuid), public.has_permission(uuid, text),
  public.member_rank(uuid), public.shares_company(uuid) to anon, authenticated, service_role;

-- Row rules.
alter table public.profiles enable row level security;
alter table public.organizations enable row level security;
alter table public.roles enable row level security;
alter table public.permissions enable row level security;
alter table public.role_permissions enable row level security;
alter table public.memberships enable row level security;
alter table public.platform_admins enable row level security;
alter table public.invitations enable row level security;
alter table public.profile_private enable row level security;
alter table public.member_contacts enable row level security;

revoke all on public.profiles, public.organizations, public.roles, public.permissions, public.role_permissions,
  public.memberships, public.platform_admins, public.invitations, public.profile_private, public.member_contacts
  from public, anon, authenticated;
grant all on public.profiles, public.organizations, public.roles, public.permissions, public.role_permissions,
  public.memberships, public.platform_admins, public.invitations, public.profile_private, public.member_contacts
  to service_role;

grant select on public.profiles to authenticated;
grant update (full_name, avatar_path, presence, status_text, appearance, last_org_id, timezone, updated_at)
  on public.profiles to authenticated;
create policy profiles_read on public.profiles for select to authenticated
  using (id = auth.uid() or public.shares_company(id) or public.is_platform_admin());
create policy profiles_update_own on public.profiles for update to authenticated
  using (id = auth.uid()) with check (id = auth.uid());

grant select on public.organizations to authenticated;
grant update (trade_name, legal_name, tax_id, country, contact_email, contact_phone, address, timezone, logo_path,
  settings) on public.organizations to authenticated;
create policy organizations_read on public.organizations for select to authenticated
  using (public.is_member(id) or public.is_platform_admin());
create policy organizations_update on public.organizations for update to authenticated
  using (public.has_permission(id, 'org.manage')) with check (public.has_permission(id, 'org.manage'));

grant select on public.roles to authenticated;
create policy roles_read on public.roles for select to authenticated
  using (public.is_member(org_id) or public.is_platform_admin());

grant select on public.permissions to authenticated;
create policy permissions_read on public.permissions for select to authenticated using (true);

grant select on public.role_permissions to authenticated;
create policy role_permissions_read on public.role_permissions for select to authenticated
  using (public.is_member(org_id) or public.is_platform_admin());

-- A member sees the company's memberships, and always their own (a suspended one too, whose
-- company then stays hidden). A member changes only the home choice and the phone switch.
grant select on public.memberships to authenticated;
grant update (dashboard, show_phone) on public.memberships to authenticated;
create policy memberships_read on public.memberships for select to authenticated
  using (user_id = auth.uid() or public.is_member(org_id) or public.is_platform_admin());
create policy memberships_update_own on public.memberships for update to authenticated
  using (user_id = auth.uid() and status = 'active') with check (user_id = auth.uid());

grant select on public.platform_admins to authenticated;
create policy platform_admins_read on public.platform_admins for select to authenticated
  using (user_id = auth.uid() or public.is_platform_admin());

-- Every column but the digest of the link's secret, which only the procedures compare.
grant select (id, org_id, email, role_id, job_title_id, unit_id, status, expires_at, invited_by, accepted_by,
  accepted_at, created_at) on public.invitations to authenticated;
create policy invitations_read on public.invitations for select to authenticated
  using (public.has_permission(org_id, 'members.manage'));

grant select, insert, update, delete on public.profile_private to authenticated;
create policy profile_private_own on public.profile_private for all to authenticated
  using (id = auth.uid()) with check (id = auth.uid());

-- The work phone is visible to co-members only where its owner lets the directory show it.
grant select, insert, update, delete on public.member_contacts to authenticated;
create policy member_contacts_read on public.member_contacts for select to authenticated
  using (user_id = auth.uid()
         or public.has_permission(org_id, 'members.manage')
         or (public.is_member(org_id)
             and exists (select 1 from public.memberships m
                         where m.id = member_contacts.membership_id and m.show_phone)));
create policy member_contacts_write on public.member_contacts for insert to authenticated
  with check (member_contacts.user_id = auth.uid()
              and exists (select 1 from public.memberships m
                          where m.id = member_contacts.membership_id and m.user_id = auth.uid()
                            and m.org_id = member_contacts.org_id and m.status = 'active'));
create policy member_contacts_update on public.member_contacts for update to authenticated
  using (user_id = auth.uid())
  with check (member_contacts.user_id = auth.uid()
              and exists (select 1 from public.memberships m
                          where m.id = member_contacts.membership_id and m.user_id = auth.uid()
                            and m.org_id = member_contacts.org_id and m.status = 'active'));
create policy member_contacts_delete on public.member_contacts for delete to authenticated
  using (user_id = auth.uid());

-- A profile with each account, and its e-mail kept in step.
create or replace function auth.on_user_change() returns trigger
language plpgsql security definer set search_path = pg_catalog, public as $$
begin
  if tg_op = 'INSERT' then
    insert into public.profiles (id, email, full_name)
    values (new.id, new.email, coalesce(btrim(new.raw_user_meta_data ->> 'full_name'), ''));
  elsif new.email is distinct from old.email then
    update public.profiles set email = new.email, updated_at = now() where id = new.id;
  end if;
  return null;
end $$;
revoke all on function auth.on_user_change() from public;
create trigger users_profile after insert or update of email on auth.users
  for each row execute function auth.on_user_change();

-- Procedures of onboarding.

create or replace function public.create_organization(
  p_legal_name text, p_trade_name text, p_slug text, p_tax_id text default null, p_timezone text default null,
  p_contact_email text default null, p_contact_phone text default null, p_country text default null)
returns uuid
language plpgsql security definer set search_path = pg_catalog, public as $$
declare
  v_uid uuid := auth.uid();
  v_org uuid;
  v_owner uuid;
  v_worker uuid;
  v_legal text := btrim(coalesce(p_legal_name, ''));
  v_trade text := btrim(coalesce(p_trade_name, ''));
  v_slug text := lower(btrim(coalesce(p_slug, '')));
  v_tz text := nullif(btrim(coalesce(p_timezone, '')), '');
begin
  if v_uid is null then
    raise exception 'Inicia sesión para registrar una empresa.' using errcode = '42501';
  end if;
  if char_length(v_legal) < 2 then
    raise exception 'La razón social debe tener al menos 2 caracteres.' using errcode = '22023';
  end if;
  if char_length(v_trade) < 2 then
    raise exception 'El nombre comercial debe tener al menos 2 caracteres.' using errcode = '22023';
  end if;
  if v_slug !~ '^[a-z0-9][a-z0-9-]{1,46}[a-z0-9]$' then
    raise exception 'El identificador debe tener entre 3 y 48 caracteres: letras minúsculas, números y guiones.'
      using errcode = '22023';
  end if;
  if v_tz is not null and not exists (select 1 from pg_timezone_names where name = v_tz) then
    raise exception 'La zona horaria «%» no existe. Elige una de la lista.', v_tz using errcode = '22023';
  end if;

  insert into public.organizations (slug, trade_name, legal_name, tax_id, timezone, contact_email, contact_phone,
                                    country, created_by)
  values (v_slug, v_trade, v_legal, nullif(btrim(p_tax_id), ''), coalesce(v_tz, 'America/Santiago'),
          nullif(btrim(p_contact_email), ''), nullif(btrim(p_contact_phone), ''), nullif(btrim(p_country), ''),
          v_uid)
  returning id into v_org;

  insert into public.roles (org_id, key, name, description, rank, is_system)
  values (v_org, 'owner', 'Propietario', 'Control total de la empresa', 100, true)
  returning id into v_owner;
  insert into public.roles (org_id, key, name, description, rank, is_system)
  values (v_org, 'worker', 'Colaborador', 'Miembro de la empresa', 40, true)
  returning id into v_worker;
  insert into public.roles (org_id, key, name, description, rank, is_system)
  values (v_org, 'guest', 'Invitado', 'Acceso limitado', 10, true);
  insert into public.role_permissions (role_id, permission_key, org_id)
  values (v_worker, 'channels.create', v_org), (v_worker, 'meetings.create', v_org);

  insert into public.memberships (user_id, org_id, role_id, status, joined_at)
  values (v_uid, v_org, v_owner, 'active', now());
  return v_org;
end $$;

create or replace function public.accept_invitation(p_invitation uuid default null, p_token text default null)
returns uuid
language plpgsql security definer set search_path = pg_catalog, public as $$
declare
  v_uid uuid := auth.uid();
  v_email text;
  v_inv public.invitations;
  v_member public.memberships;
begin
  if v_uid is null then
    raise exception 'Inicia sesión para aceptar la invitación.' using errcode = '42501';
  end if;
  if (p_invitation is null) = (nullif(btrim(coalesce(p_token, '')), '') is null) then
    raise exception 'Indica una invitación o un enlace de invitación.' using errcode = '22023';
  end if;
  select email into v_email from auth.users where id = v_uid;

  if p_invitation is not null then
    select * into v_inv from public.invitations where id = p_invitation for update;
  else
    select * into v_inv from public.invitations
    where token_hash = encode(sha256(convert_to(btrim(p_token), 'UTF8')), 'hex') for update;
  end if;
  -- An invitation for someone else is answered as if it did not exist.
  if v_inv.id is null or lower(v_inv.email) <> lower(coalesce(v_email, '')) then
    raise exception 'La invitación no existe o es para otra dirección de correo. Inicia sesión con la cuenta invitada.'
      using errcode = 'P0002';
  end if;

  select * into v_member from public.memberships where org_id = v_inv.org_id and user_id = v_uid;
  if v_member.id is not null then
    if v_member.status <> 'active' then
      raise exception 'Tu acceso a esta empresa está suspendido.' using errcode = '42501';
    end if;
    if v_inv.status = 'pending' then
      update public.invitations set status = 'accepted', accepted_by = v_uid, accepted_at = now() where id = v_inv.id;
    end if;
    return v_inv.org_id;
  end if;

  if v_inv.status <> 'pending' then
    raise exception 'Esta invitación ya no está disponible. Pide una nueva a la empresa.' using errcode = '22023';
  end if;
  if v_inv.expires_at <= now() then
    raise exception 'La invitación expiró. Pide una nueva a la empresa.' using errcode = '22023';
  end if;

  insert into public.memberships (user_id, org_id, role_id, job_title_id, primary_unit_id, status, joined_at)
  values (v_uid, v_inv.org_id, v_inv.role_id, v_inv.job_title_id, v_inv.unit_id, 'active', now());
  update public.invitations set status = 'accepted', accepted_by = v_uid, accepted_at = now() where id = v_inv.id;
  return v_inv.org_id;
end $$;

create or replace function public.my_pending_invitations()
returns table (id uuid, org_name text, role_name text, invited_by_name text)
language sql stable security definer set search_path = pg_catalog, public as $$
  select i.id, o.trade_name, r.name, nullif(p.full_name, '')
  from public.invitations i
  join public.organizations o on o.id = i.org_id
  join public.roles r on r.id = i.role_id
  left join public.profiles p on p.id = i.invited_by
  where auth.uid() is not null
    and lower(i.email) = (select lower(u.email) from auth.users u where u.id = auth.uid())
    and i.status = 'pending' and i.expires_at > now()
  order by i.created_at desc
$$;

create or replace function public.my_sessions()
returns table (id uuid, user_agent text, ip text, created_at timestamptz, updated_at timestamptz)
language sql stable security definer set search_path = pg_catalog, public as $$
  select s.id, s.user_agent, s.ip, s.created_at, s.updated_at
  from auth.sessions s
  where s.user_id = auth.uid()
  order by s.updated_at desc
$$;

revoke all on function public.create_organization(text, text, text, text, text, text, text, text),
  public.accept_invitation(uuid, text), public.my_pending_invitations(), public.my_sessions() from public, anon;
grant execute on function public.create_organization(text, text, text, text, text, text, text, text),
  public.accept_invitation(uuid, text), public.my_pending_invitations(), public.my_sessions()
  to authenticated, service_role;
