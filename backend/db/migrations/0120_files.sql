-- Company files: the file records, folders, shares and download records, the storage budgets, the
-- procedures of the upload pipeline and of the file actions, and the storage rules of `org-files`
-- that follow the file records. Every write goes through a procedure; the tables are read through
-- row rules.
--
-- A file goes pending (reserved) -> ready (confirmed) -> trashed -> purged. Only ready files are
-- listed in the spaces; a trashed one is seen only in its owner's (or a files manager's) trash.
-- The object of a file lives at <company id>/<file id> in `org-files`.

-- The platform's storage budgets (one row).
create table public.storage_settings (
  id boolean primary key default true check (id),
  total_budget_bytes bigint not null default 1073741824 check (total_budget_bytes >= 0),
  org_quota_bytes bigint not null default 524288000 check (org_quota_bytes >= 0),
  max_file_bytes bigint not null default 52428800 check (max_file_bytes between 0 and 52428800),
  monthly_egress_budget_bytes bigint not null default 5368709120 check (monthly_egress_budget_bytes >= 0),
  updated_at timestamptz not null default now()
);
insert into public.storage_settings (id) values (true);

create table public.file_folders (
  id uuid primary key default gen_random_uuid(),
  org_id uuid not null references public.organizations (id) on delete cascade,
  name text not null check (char_length(name) between 1 and 120),
  visibility text not null check (visibility in ('private', 'org', 'unit')),
  owner_id uuid not null references auth.users (id) on delete cascade,
  unit_id uuid references public.org_units (id) on delete cascade,
  parent_id uuid references public.file_folders (id) on delete cascade,
  deleted_at timestamptz,
  created_at timestamptz not null default now(),
  constraint file_folders_unit check ((visibility = 'unit') = (unit_id is not null))
);
create index file_folders_org on public.file_folders (org_id, visibility);
create index file_folders_parent on public.file_folders (parent_id);

create table public.files (
  id uuid primary key default gen_random_uuid(),
  org_id uuid not null references public.organizations (id) on delete cascade,
  name text not null check (char_length(name) between 1 and 255),
  storage_path text not null unique,
  mime_type text,
  size_bytes bigint not null check (size_bytes > 0),
  status text not null default 'pending' check (status in ('pending', 'ready', 'trashed')),
  visibility text not null check (visibility in ('private', 'org', 'unit', 'conversation')),
  uploaded_by uuid not null references auth.users (id) on delete cascade,
  unit_id uuid references public.org_units (id) on delete set null,
  folder_id uuid references public.file_folders (id) on delete set null,
  conversation_id uuid,
  deleted_at timestamptz,
  created_at timestamptz not null default clock_timestamp(),
  constraint files_trash check ((status = 'trashed') = (deleted_at is not null))
);
create index files_org on public.files (org_id, status, visibility, created_at desc);
create index files_folder on public.files (folder_id);
create index files_uploader on public.files (uploaded_by, org_id);

create table public.file_shares (
  file_id uuid not null references public.files (id) on delete cascade,
  user_id uuid not null references auth.users (id) on delete cascade,
  org_id uuid not null references public.organizations (id) on delete cascade,
  shared_by uuid references auth.users (id) on delete set null,
  created_at timestamptz not null default now(),
  primary key (file_id, user_id)
);
create index file_shares_user on public.file_shares (user_id, org_id);

create table public.file_downloads (
  id bigserial primary key,
  file_id uuid references public.files (id) on delete set null,
  org_id uuid not null references public.organizations (id) on delete cascade,
  user_id uuid references auth.users (id) on delete set null,
  size_bytes bigint not null,
  created_at timestamptz not null default now()
);
create index file_downloads_org on public.file_downloads (org_id, created_at);

-- The conversation rule of attachments. The chat's own migration replaces it with the real test;
-- until then nobody reads through a conversation.
create or replace function public.can_read_conversation(p_conversation uuid) returns boolean
language sql stable security definer set search_path = pg_catalog, public as $$
  select false
$$;

-- Who may read a file: the uploader and files managers always (the trash included); everyone else
-- only a ready file, by its space or a share.
create or replace function public.file_readable(p_file uuid) returns boolean
language sql stable security definer set search_path = pg_catalog, public as $$
  select exists (
    select 1 from public.files f
    where f.id = p_file and public.is_member(f.org_id)
      and (f.uploaded_by = auth.uid()
           or public.has_permission(f.org_id, 'files.manage')
           or (f.status = 'ready'
               and (f.visibility = 'org'
                    or (f.visibility = 'unit' and public.in_unit(f.unit_id))
                    or (f.visibility = 'conversation' and public.can_read_conversation(f.conversation_id))
                    or exists (select 1 from public.file_shares s where s.file_id = f.id and s.user_id = auth.uid())))))
$$;

-- Rename, move, trash, restore and purge: the uploader or a files manager.
create or replace function public.file_manageable(p_file uuid) returns boolean
language sql stable security definer set search_path = pg_catalog, public as $$
  select exists (select 1 from public.files f
                 where f.id = p_file and public.is_member(f.org_id)
                   and (f.uploaded_by = auth.uid() or public.has_permission(f.org_id, 'files.manage')))
$$;

-- Sharing: whoever may manage the file, and any reader of a ready company or team file.
create or replace function public.file_shareable(p_file uuid) returns boolean
language sql stable security definer set search_path = pg_catalog, public as $$
  select public.file_manageable(p_file)
      or exists (select 1 from public.files f
                 where f.id = p_file and f.status = 'ready' and f.visibility in ('org', 'unit')
                   and public.file_readable(f.id))
$$;

create or replace function public.folder_readable(p_folder uuid) returns boolean
language sql stable security definer set search_path = pg_catalog, public as $$
  select exists (select 1 from public.file_folders d
                 where d.id = p_folder and public.is_member(d.org_id)
                   and (d.owner_id = auth.uid()
                        or public.has_permission(d.org_id, 'files.manage')
                        or d.visibility = 'org'
                        or (d.visibility = 'unit' and public.in_unit(d.unit_id))))
$$;

create or replace function public.folder_manageable(p_folder uuid) returns boolean
language sql stable security definer set search_path = pg_catalog, public as $$
  select exists (select 1 from public.file_folders d
                 where d.id = p_folder and public.is_member(d.org_id)
                   and (d.owner_id = auth.uid() or public.has_permission(d.org_id, 'files.manage')))
$$;

-- Whether the caller may put files or folders into a space: their own, the company's, or a team's
-- they belong to (files managers: any team of the company).
create or replace function public.space_writable(p_org uuid, p_visibility text, p_unit uuid) returns boolean
language sql stable security definer set search_path = pg_catalog, public as $$
  select public.is_member(p_org) and case p_visibility
    when 'private' then p_unit is null
    when 'org' then p_unit is null
    when 'unit' then exists (select 1 from public.org_units u
                             where u.id = p_unit and u.org_id = p_org and not u.is_archived
                               and (public.in_unit(u.id) or public.has_permission(p_org, 'files.manage')))
    else false end
$$;

-- Bytes a company holds: every file record that is not purged, at its reserved size or at the size
-- of what was stored for it, whichever is larger.
create or replace function public.org_storage_used(p_org uuid) returns bigint
language sql stable security definer set search_path = pg_catalog, public, storage as $$
  select coalesce(sum(greatest(f.size_bytes, coalesce((o.metadata->>'size')::bigint, 0))), 0)::bigint
  from public.files f
  left join storage.objects o on o.bucket_id = 'org-files' and o.name = f.storage_path
  where f.org_id = p_org
$$;

-- Sizes as the file browser writes them (base 1024, "." as the decimal point).
create or replace function public.format_file_size(p_bytes bigint) returns text
language sql immutable set search_path = pg_catalog as $$
  select case
    when p_bytes < 1024 then p_bytes || ' B'
    when p_bytes < 1048576 then round(p_bytes / 1024.0) || ' KB'
    when p_bytes < 10485760 then to_char(round(p_bytes / 1048576.0, 1), 'FM9990.0') || ' MB'
    when p_bytes < 1073741824 then round(p_bytes / 1048576.0) || ' MB'
    else to_char(round(p_bytes / 1073741824.0, 2), 'FM999999990.00') || ' GB' end
$$;

revoke all on function public.can_read_conversation(uuid), public.file_readable(uuid),
  public.file_manageable(uuid), public.file_shareable(uuid), public.folder_readable(uuid),
  public.folder_manageable(uuid), public.space_writable(uuid, text, uuid), public.org_storage_used(uuid)
  from public;
grant execute on function public.can_read_conversation(uuid), public.file_readable(uuid),
  public.file_manageable(uuid), public.file_shareable(uuid), public.folder_readable(uuid),
  public.folder_manageable(uuid), public.space_writable(uuid, text, uuid) to authenticated, service_role;
grant execute on function public.org_storage_used(uuid) to service_role;
grant execute on function public.format_file_size(bigint) to anon, authenticated, service_role;

-- Row rules: reads only; writes are the procedures'.
alter table public.storage_settings enable row level security;
alter table public.file_folders enable row level security;
alter table public.files enable row level security;
alter table public.file_shares enable row level security;
alter table public.file_downloads enable row level security;

revoke all on public.storage_settings, public.file_folders, public.files, public.file_shares,
  public.file_downloads from public, anon, authenticated;
grant all on public.storage_settings, public.file_folders, public.files, public.file_shares,
  public.file_downloads to service_role;
grant usage on sequence public.file_downloads_id_seq to service_role;

grant select on public.storage_settings to authenticated;
grant update (total_budget_bytes, org_quota_bytes, max_file_bytes, monthly_egress_budget_bytes, updated_at)
  on public.storage_settings to authenticated;
create policy storage_settings_read on public.storage_settings for select to authenticated using (true);
create policy storage_settings_update on public.storage_settings for update to authenticated
  using (public.is_platform_admin()) with check (public.is_platform_admin());

grant select on public.file_folders to authenticated;
create policy file_folders_read on public.file_folders for select to authenticated
  using (public.folder_readable(id));

grant select on public.files to authenticated;
create policy files_read on public.files for select to authenticated using (public.file_readable(id));

-- A user sees the shares made with them, and every share of a file they may share.
grant select on public.file_shares to authenticated;
create policy file_shares_read on public.file_shares for select to authenticated
  using (user_id = auth.uid() or public.file_shareable(file_id));

grant select on public.file_downloads to authenticated;
create policy file_downloads_read on public.file_downloads for select to authenticated
  using (public.has_permission(org_id, 'files.manage'));

-- ---------------------------------------------------------------------------------------------
-- The storage rules of org-files follow the file records: an object is written once, by its
-- uploader, at the path of a pending record; it is read by whoever may read the record and removed
-- by whoever may manage it.

create or replace function storage.org_file_readable(p_name text) returns boolean
language sql stable security definer set search_path = pg_catalog, storage, public as $$
  select exists (select 1 from public.files f where f.storage_path = p_name and public.file_readable(f.id))
$$;

create or replace function storage.org_file_writable(p_name text) returns boolean
language sql stable security definer set search_path = pg_catalog, storage, public as $$
  select exists (select 1 from public.files f
                 where f.storage_path = p_name and f.status = 'pending' and f.uploaded_by = auth.uid()
                   and public.is_member(f.org_id))
$$;

create or replace function storage.org_file_removable(p_name text, p_owner uuid) returns boolean
language sql stable security definer set search_path = pg_catalog, storage, public as $$
  select exists (select 1 from public.files f where f.storage_path = p_name and public.file_manageable(f.id))
$$;

-- Objects removed by a procedure rather than by the storage service leave their stored version
-- here; the storage service deletes those files from disk and empties the list.
create table storage.removed_versions (
  bucket_id text not null,
  version uuid not null,
  removed_at timestamptz not null default now(),
  primary key (bucket_id, version)
);
alter table storage.removed_versions enable row level security;
revoke all on storage.removed_versions from public, anon, authenticated;
grant all on storage.removed_versions to service_role;

create or replace function storage.note_removed_version() returns trigger
language plpgsql security definer set search_path = pg_catalog, storage as $$
begin
  insert into storage.removed_versions (bucket_id, version) values (old.bucket_id, old.version)
  on conflict do nothing;
  return null;
end $$;
revoke all on function storage.note_removed_version() from public;
create trigger objects_removed_version after delete on storage.objects
  for each row execute function storage.note_removed_version();

-- ---------------------------------------------------------------------------------------------
-- Procedures.

-- Deletes a file record and its object (the storage service then deletes the bytes).
create or replace function public.drop_file_record(p_file uuid) returns void
language plpgsql security definer set search_path = pg_catalog, public, storage as $$
declare
  v_path text;
begin
  delete from public.files where id = p_file returning storage_path into v_path;
  if v_path is not null then
    delete from storage.objects where bucket_id = 'org-files' and name = v_path;
  end if;
end $$;
revoke all on function public.drop_file_record(uuid) from public;

create or replace function public.reserve_file_upload(
  p_org uuid, p_name text, p_size bigint, p_mime text default null, p_visibility text default 'private',
  p_folder uuid default null, p_unit uuid default null, p_conversation uuid default null)
returns jsonb
language plpgsql security definer set search_path = pg_catalog, public as $$
declare
  v_settings public.storage_settings;
  v_name text := btrim(coalesce(p_name, ''));
  v_used bigint;
  v_folder public.file_folders;
  v_id uuid := gen_random_uuid();
  v_path text;
  v_stale uuid;
begin
  if auth.uid() is null or not public.is_member(p_org) then
    raise exception 'No perteneces a esta empresa.' using errcode = '42501';
  end if;
  if v_name = '' then
    raise exception 'El archivo necesita un nombre.' using errcode = '22023';
  end if;
  -- Names come from the user's disk: long ones are kept up to the column's limit.
  v_name := left(v_name, 255);
  if p_size is null or p_size <= 0 then
    raise exception '«%» está vacío.', v_name using errcode = '22023';
  end if;
  select * into v_settings from public.storage_settings where id;
  if p_size > v_settings.max_file_bytes then
    raise exception 'STORAGE_FILE: «%» supera el máximo de % por archivo.', v_name,
      public.format_file_size(v_settings.max_file_bytes) using errcode = '22023';
  end if;

  if p_visibility = 'conversation' then
    if p_folder is not null or p_unit is not null or p_conversation is null
       or not public.can_read_conversation(p_conversation) then
      raise exception 'No puedes adjuntar archivos en esta conversación.' using errcode = '42501';
    end if;
  elsif p_visibility in ('private', 'org', 'unit') then
    if p_conversation is not null or not public.space_writable(p_org, p_visibility, p_unit) then
      raise exception 'No puedes subir archivos a este espacio.' using errcode = '42501';
    end if;
    if p_folder is not null then
      select * into v_folder from public.file_folders where id = p_folder;
      if not found or v_folder.org_id <> p_org or v_folder.deleted_at is not null
         or v_folder.visibility <> p_visibility or v_folder.unit_id is distinct from p_unit
         or (p_visibility = 'private' and v_folder.owner_id <> auth.uid())
         or not public.folder_readable(p_folder) then
        raise exception 'La carpeta no existe o no pertenece a este espacio.' using errcode = '22023';
      end if;
    end if;
  else
    raise exception 'Visibilidad no válida: %.', p_visibility using errcode = '22023';
  end if;

  -- One reservation of a company at a time, so two uploads cannot both take the last space.
  perform pg_advisory_xact_lock(hashtextextended('kavix-files:' || p_org::text, 0));
  -- Reservations abandoned for a day (a closed window mid-upload) no longer hold space.
  for v_stale in select id from public.files
                 where org_id = p_org and status = 'pending' and created_at < now() - interval '1 day' loop
    perform public.drop_file_record(v_stale);
  end loop;
  v_used := public.org_storage_used(p_org);
  if v_used + p_size > v_settings.org_quota_bytes then
    raise exception 'STORAGE_QUOTA: No hay espacio para «%»: la empresa usa % de %. Elimina archivos de la papelera o pide más espacio.',
      v_name, public.format_file_size(v_used), public.format_file_size(v_settings.org_quota_bytes)
      using errcode = 'P0001';
  end if;

  v_path := p_org::text || '/' || v_id::text;
  insert into public.files (id, org_id, name, storage_path, mime_type, size_bytes, status, visibility, uploaded_by,
                            unit_id, folder_id, conversation_id)
  values (v_id, p_org, v_name, v_path, nullif(btrim(coalesce(p_mime, '')), ''), p_size, 'pending', p_visibility,
          auth.uid(), case when p_visibility = 'unit' then p_unit end, p_folder,
          case when p_visibility = 'conversation' then p_conversation end);
  return jsonb_build_object('file_id', v_id, 'path', v_path);
end $$;

-- The upload is confirmed only when its object is there with the reserved size.
create or replace function public.confirm_file_upload(p_file uuid) returns void
language plpgsql security definer set search_path = pg_catalog, public, storage as $$
declare
  v_file public.files;
  v_size bigint;
begin
  select * into v_file from public.files where id = p_file for update;
  if not found or v_file.uploaded_by <> auth.uid() or not public.is_member(v_file.org_id) then
    raise exception 'El archivo no existe o no lo subiste tú.' using errcode = '42501';
  end if;
  if v_file.status <> 'pending' then
    raise exception 'Esta subida ya se confirmó.' using errcode = '22023';
  end if;
  select (metadata->>'size')::bigint into v_size from storage.objects
   where bucket_id = 'org-files' and name = v_file.storage_path;
  if v_size is null then
    raise exception 'No se encontró el archivo subido de «%».', v_file.name using errcode = '22023';
  end if;
  if v_size <> v_file.size_bytes then
    raise exception 'El archivo subido de «%» no tiene el tamaño reservado.', v_file.name using errcode = '22023';
  end if;
  update public.files set status = 'ready' where id = p_file;
end $$;

-- Deletes a file record and its stored object: the uploader (a failed or cancelled upload, or the
-- trash) or a files manager.
create or replace function public.purge_file(p_file uuid) returns void
language plpgsql security definer set search_path = pg_catalog, public as $$
begin
  if not public.file_manageable(p_file) then
    raise exception 'No puedes eliminar este archivo.' using errcode = '42501';
  end if;
  perform public.drop_file_record(p_file);
end $$;

create or replace function public.storage_usage(p_org uuid) returns jsonb
language plpgsql stable security definer set search_path = pg_catalog, public as $$
begin
  if not public.is_member(p_org) then
    raise exception 'No perteneces a esta empresa.' using errcode = '42501';
  end if;
  return jsonb_build_object('used', public.org_storage_used(p_org),
                            'quota', (select org_quota_bytes from public.storage_settings where id));
end $$;

-- The caller's trashed files; a files manager sees the whole company's.
create or replace function public.my_trash(p_org uuid) returns setof public.files
language sql stable security definer set search_path = pg_catalog, public as $$
  select f.* from public.files f
  where f.org_id = p_org and f.status = 'trashed' and public.is_member(p_org)
    and (f.uploaded_by = auth.uid() or public.has_permission(p_org, 'files.manage'))
  order by f.deleted_at desc
$$;

create or replace function public.create_folder(
  p_org uuid, p_name text, p_visibility text, p_parent uuid default null, p_unit uuid default null)
returns uuid
language plpgsql security definer set search_path = pg_catalog, public as $$
declare
  v_name text := btrim(coalesce(p_name, ''));
  v_parent public.file_folders;
  v_id uuid;
begin
  if p_visibility not in ('private', 'org', 'unit') or not public.space_writable(p_org, p_visibility, p_unit) then
    raise exception 'No puedes crear carpetas en este espacio.' using errcode = '42501';
  end if;
  if char_length(v_name) not between 1 and 120 then
    raise exception 'El nombre de la carpeta debe tener entre 1 y 120 caracteres.' using errcode = '22023';
  end if;
  if p_parent is not null then
    select * into v_parent from public.file_folders where id = p_parent;
    if not found or v_parent.org_id <> p_org or v_parent.deleted_at is not null
       or v_parent.visibility <> p_visibility or v_parent.unit_id is distinct from p_unit
       or (p_visibility = 'private' and v_parent.owner_id <> auth.uid()) then
      raise exception 'La carpeta superior no existe o no pertenece a este espacio.' using errcode = '22023';
    end if;
  end if;
  insert into public.file_folders (org_id, name, visibility, owner_id, unit_id, parent_id)
  values (p_org, v_name, p_visibility, auth.uid(), case when p_visibility = 'unit' then p_unit end, p_parent)
  returning id into v_id;
  return v_id;
end $$;

create or replace function public.log_file_download(p_file uuid) returns void
language plpgsql security definer set search_path = pg_catalog, public as $$
begin
  if not public.file_readable(p_file) then
    raise exception 'No tienes acceso a este archivo.' using errcode = '42501';
  end if;
  insert into public.file_downloads (file_id, org_id, user_id, size_bytes)
  select id, org_id, auth.uid(), size_bytes from public.files where id = p_file;
end $$;

create or replace function public.rename_file(p_file uuid, p_name text) returns void
language plpgsql security definer set search_path = pg_catalog, public as $$
declare
  v_name text := btrim(coalesce(p_name, ''));
begin
  if not public.file_manageable(p_file) then
    raise exception 'No puedes cambiar este archivo.' using errcode = '42501';
  end if;
  if char_length(v_name) not between 1 and 200 then
    raise exception 'El nombre debe tener entre 1 y 200 caracteres.' using errcode = '22023';
  end if;
  update public.files set name = v_name where id = p_file;
end $$;

create or replace function public.rename_folder(p_folder uuid, p_name text) returns void
language plpgsql security definer set search_path = pg_catalog, public as $$
declare
  v_name text := btrim(coalesce(p_name, ''));
begin
  if not public.folder_manageable(p_folder) then
    raise exception 'No puedes cambiar esta carpeta.' using errcode = '42501';
  end if;
  if char_length(v_name) not between 1 and 120 then
    raise exception 'El nombre de la carpeta debe tener entre 1 y 120 caracteres.' using errcode = '22023';
  end if;
  update public.file_folders set name = v_name where id = p_folder;
end $$;

create or replace function public.trash_file(p_file uuid) returns void
language plpgsql security definer set search_path = pg_catalog, public as $$
begin
  if not public.file_manageable(p_file) then
    raise exception 'No puedes enviar este archivo a la papelera.' using errcode = '42501';
  end if;
  update public.files set status = 'trashed', deleted_at = now() where id = p_file and status = 'ready';
  if not found then
    raise exception 'El archivo no está disponible.' using errcode = '22023';
  end if;
end $$;

-- The folder and everything under it go to the trash (the folder tree has no cycles: a folder is
-- created under an existing one and never moved).
create or replace function public.trash_folder(p_folder uuid) returns void
language plpgsql security definer set search_path = pg_catalog, public as $$
begin
  if not public.folder_manageable(p_folder) then
    raise exception 'No puedes enviar esta carpeta a la papelera.' using errcode = '42501';
  end if;
  with recursive tree as (
    select id from public.file_folders where id = p_folder and deleted_at is null
    union
    select c.id from public.file_folders c join tree t on c.parent_id = t.id where c.deleted_at is null
  ), folders as (
    update public.file_folders set deleted_at = now() where id in (select id from tree) returning id
  )
  update public.files set status = 'trashed', deleted_at = now()
  where folder_id in (select id from folders) and status = 'ready';
end $$;

-- A file whose folder went to the trash comes back at the top of its space.
create or replace function public.restore_file(p_file uuid) returns void
language plpgsql security definer set search_path = pg_catalog, public as $$
begin
  if not public.file_manageable(p_file) then
    raise exception 'No puedes restaurar este archivo.' using errcode = '42501';
  end if;
  update public.files f set status = 'ready', deleted_at = null,
    folder_id = case when exists (select 1 from public.file_folders d where d.id = f.folder_id and d.deleted_at is null)
                     then f.folder_id end
  where f.id = p_file and f.status = 'trashed';
  if not found then
    raise exception 'El archivo no está en la papelera.' using errcode = '22023';
  end if;
end $$;

-- Shares with active members of the file's company, other than the uploader and the caller; answers
-- how many people it was newly shared with, and tells each of them.
create or replace function public.share_file(p_file uuid, p_users uuid[]) returns integer
language plpgsql security definer set search_path = pg_catalog, public as $$
declare
  v_file public.files;
  v_added uuid[];
  v_sharer text;
begin
  if not public.file_shareable(p_file) then
    raise exception 'No puedes compartir este archivo.' using errcode = '42501';
  end if;
  select * into v_file from public.files where id = p_file;
  if v_file.status <> 'ready' then
    raise exception 'El archivo no está disponible.' using errcode = '22023';
  end if;
  with added as (
    insert into public.file_shares (file_id, user_id, org_id, shared_by)
    select p_file, m.user_id, v_file.org_id, auth.uid()
    from public.memberships m
    where m.org_id = v_file.org_id and m.status = 'active' and m.user_id = any (coalesce(p_users, '{}'))
      and m.user_id <> v_file.uploaded_by and m.user_id <> auth.uid()
    on conflict do nothing
    returning user_id
  )
  select coalesce(array_agg(user_id), '{}') into v_added from added;
  -- The notifications of the people area, once that table exists.
  if cardinality(v_added) > 0 and to_regclass('public.notifications') is not null then
    select coalesce(nullif(full_name, ''), 'Alguien') into v_sharer from public.profiles where id = auth.uid();
    execute 'insert into public.notifications (user_id, org_id, kind, title, body, link) '
            'select u, $1, ''file_shared'', $2, $3, jsonb_build_object(''file_id'', $4::text) from unnest($5) u'
      using v_file.org_id, coalesce(v_sharer, 'Alguien') || ' compartió un archivo contigo', v_file.name,
            p_file, v_added;
  end if;
  return cardinality(v_added);
end $$;

-- Removes a share: the person who made it, whoever may manage the file, or the person it was made with.
create or replace function public.unshare_file(p_file uuid, p_user uuid) returns void
language plpgsql security definer set search_path = pg_catalog, public as $$
begin
  delete from public.file_shares s
  where s.file_id = p_file and s.user_id = p_user
    and (s.shared_by = auth.uid() or s.user_id = auth.uid() or public.file_manageable(p_file));
  if not found and exists (select 1 from public.file_shares where file_id = p_file and user_id = p_user) then
    raise exception 'No puedes quitar este acceso.' using errcode = '42501';
  end if;
end $$;

-- To a folder: the file takes the folder's space. To a space: the top of it.
create or replace function public.move_file(
  p_file uuid, p_folder uuid default null, p_visibility text default null, p_unit uuid default null)
returns void
language plpgsql security definer set search_path = pg_catalog, public as $$
declare
  v_file public.files;
  v_folder public.file_folders;
begin
  if not public.file_manageable(p_file) then
    raise exception 'No puedes mover este archivo.' using errcode = '42501';
  end if;
  select * into v_file from public.files where id = p_file for update;
  if v_file.status <> 'ready' then
    raise exception 'El archivo no está disponible.' using errcode = '22023';
  end if;
  if p_folder is not null then
    select * into v_folder from public.file_folders where id = p_folder;
    if not found or v_folder.org_id <> v_file.org_id or v_folder.deleted_at is not null
       or not public.folder_readable(p_folder)
       or not public.space_writable(v_file.org_id, v_folder.visibility, v_folder.unit_id)
       or (v_folder.visibility = 'private' and v_folder.owner_id <> v_file.uploaded_by) then
      raise exception 'No puedes mover el archivo a esa carpeta.' using errcode = '42501';
    end if;
    update public.files set folder_id = v_folder.id, visibility = v_folder.visibility, unit_id = v_folder.unit_id,
      conversation_id = null where id = p_file;
  else
    if coalesce(p_visibility, '') not in ('private', 'org', 'unit')
       or not public.space_writable(v_file.org_id, p_visibility, case when p_visibility = 'unit' then p_unit end)
       or (p_visibility = 'private' and v_file.uploaded_by <> auth.uid()) then
      raise exception 'No puedes mover el archivo a ese espacio.' using errcode = '42501';
    end if;
    update public.files set folder_id = null, visibility = p_visibility,
      unit_id = case when p_visibility = 'unit' then p_unit end, conversation_id = null where id = p_file;
  end if;
end $$;

revoke all on function
  public.reserve_file_upload(uuid, text, bigint, text, text, uuid, uuid, uuid), public.confirm_file_upload(uuid),
  public.purge_file(uuid), public.storage_usage(uuid), public.my_trash(uuid),
  public.create_folder(uuid, text, text, uuid, uuid), public.log_file_download(uuid),
  public.rename_file(uuid, text), public.rename_folder(uuid, text), public.trash_file(uuid),
  public.trash_folder(uuid), public.restore_file(uuid), public.share_file(uuid, uuid[]),
  public.unshare_file(uuid, uuid), public.move_file(uuid, uuid, text, uuid)
  from public;
grant execute on function
  public.reserve_file_upload(uuid, text, bigint, text, text, uuid, uuid, uuid), public.confirm_file_upload(uuid),
  public.purge_file(uuid), public.storage_usage(uuid), public.my_trash(uuid),
  public.create_folder(uuid, text, text, uuid, uuid), public.log_file_download(uuid),
  public.rename_file(uuid, text), public.rename_folder(uuid, text), public.trash_file(uuid),
  public.trash_folder(uuid), public.restore_file(uuid), public.share_file(uuid, uuid[]),
  public.unshare_file(uuid, uuid), public.move_file(uuid, uuid, text, uuid)
  to authenticated, service_role;
