-- Storage: buckets, objects and who may do what with them. The storage service runs every object
-- statement under the caller's role, so the rules below decide; the bytes of each object version
-- live on disk under the version's own id.

create schema if not exists storage;
revoke all on schema storage from public;
grant usage on schema storage to anon, authenticated, service_role;

create table if not exists storage.buckets (
  id text primary key check (id ~ '^[a-z0-9][a-z0-9._-]{0,62}$'),
  name text not null unique,
  owner uuid,
  public boolean not null default false,
  file_size_limit bigint check (file_size_limit is null or file_size_limit > 0),
  allowed_mime_types text[],
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now()
);

create table if not exists storage.objects (
  id uuid primary key default gen_random_uuid(),
  bucket_id text not null references storage.buckets (id),
  name text not null check (char_length(name) between 1 and 1024),
  owner uuid,
  -- The stored version: the file <bucket>/<first two digits>/<version> under the storage folder.
  version uuid not null,
  metadata jsonb not null default '{}'::jsonb,
  user_metadata jsonb,
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now(),
  last_accessed_at timestamptz not null default now(),
  path_tokens text[] generated always as (string_to_array(name, '/')) stored,
  unique (bucket_id, name)
);
create index if not exists objects_bucket_name on storage.objects (bucket_id, name text_pattern_ops);

-- Name helpers for the rules: the folders of a name, its last segment, and a segment read as a
-- UUID (null when it is not one, so that a stray name is refused instead of failing the query).
create or replace function storage.foldername(p_name text) returns text[]
language sql immutable set search_path = pg_catalog as $$
  select (string_to_array(p_name, '/'))[1:greatest(cardinality(string_to_array(p_name, '/')) - 1, 0)]
$$;

create or replace function storage.filename(p_name text) returns text
language sql immutable set search_path = pg_catalog as $$
  select (string_to_array(p_name, '/'))[cardinality(string_to_array(p_name, '/'))]
$$;

create or replace function storage.as_uuid(p_text text) returns uuid
language sql immutable set search_path = pg_catalog as $$
  select case when p_text ~ '^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$'
              then p_text::uuid end
$$;

-- The company or user a name belongs to: its first folder.
create or replace function storage.first_folder(p_name text) returns uuid
language sql immutable set search_path = pg_catalog, storage as $$
  select storage.as_uuid((storage.foldername(p_name))[1])
$$;

grant execute on function storage.foldername(text), storage.filename(text), storage.as_uuid(text),
  storage.first_folder(text) to anon, authenticated, service_role;

-- The decisions per bucket. Later features (the file records of the files area) replace these
-- functions to narrow them; the policies stay as they are.

-- avatars: <user id>/<name>. Written only in one's own folder; read by oneself, by whoever shares
-- an active company with that user, and by platform staff.
create or replace function storage.avatar_writable(p_name text) returns boolean
language sql stable set search_path = pg_catalog, storage, public as $$
  select auth.uid() is not null and storage.first_folder(p_name) = auth.uid()
         and cardinality(storage.foldername(p_name)) = 1
$$;

create or replace function storage.avatar_readable(p_name text) returns boolean
language sql stable set search_path = pg_catalog, storage, public as $$
  select auth.uid() is not null and (
    storage.first_folder(p_name) = auth.uid()
    or public.shares_company(storage.first_folder(p_name))
    or public.is_platform_admin())
$$;

-- org-files: <company id>/<file id>. Active members of the company read and add; the uploader or a
-- holder of files.manage removes.
create or replace function storage.org_file_readable(p_name text) returns boolean
language sql stable set search_path = pg_catalog, storage, public as $$
  select public.is_member(storage.first_folder(p_name))
$$;

create or replace function storage.org_file_writable(p_name text) returns boolean
language sql stable set search_path = pg_catalog, storage, public as $$
  select public.is_member(storage.first_folder(p_name))
$$;

create or replace function storage.org_file_removable(p_name text, p_owner uuid) returns boolean
language sql stable set search_path = pg_catalog, storage, public as $$
  select public.is_member(storage.first_folder(p_name))
         and (p_owner = auth.uid() or public.has_permission(storage.first_folder(p_name), 'files.manage'))
$$;

-- org-logos: <company id>/logo-<uuid>.<ext>. Members of the company read; holders of org.manage
-- write and remove.
create or replace function storage.org_logo_readable(p_name text) returns boolean
language sql stable set search_path = pg_catalog, storage, public as $$
  select public.is_member(storage.first_folder(p_name)) or public.is_platform_admin()
$$;

create or replace function storage.org_logo_writable(p_name text) returns boolean
language sql stable set search_path = pg_catalog, storage, public as $$
  select public.has_permission(storage.first_folder(p_name), 'org.manage')
         and cardinality(storage.foldername(p_name)) = 1
$$;

grant execute on function storage.avatar_writable(text), storage.avatar_readable(text),
  storage.org_file_readable(text), storage.org_file_writable(text), storage.org_file_removable(text, uuid),
  storage.org_logo_readable(text), storage.org_logo_writable(text) to anon, authenticated, service_role;

-- Which of the decisions above a bucket's objects follow: adding or changing one, and removing one
-- (or changing it away from where it is).
create or replace function storage.object_writable(p_bucket text, p_name text) returns boolean
language sql stable set search_path = pg_catalog, storage, public as $$
  select case p_bucket
           when 'avatars' then storage.avatar_writable(p_name)
           when 'org-files' then storage.org_file_writable(p_name)
           when 'org-logos' then storage.org_logo_writable(p_name)
           else false
         end
$$;

create or replace function storage.object_removable(p_bucket text, p_name text, p_owner uuid) returns boolean
language sql stable set search_path = pg_catalog, storage, public as $$
  select case p_bucket
           when 'avatars' then storage.avatar_writable(p_name)
           when 'org-files' then storage.org_file_removable(p_name, p_owner)
           when 'org-logos' then storage.org_logo_writable(p_name)
           else false
         end
$$;

grant execute on function storage.object_writable(text, text), storage.object_removable(text, text, uuid)
  to anon, authenticated, service_role;

-- Row rules. Bucket settings are readable by everyone (the service checks limits with them) and
-- changed only by the service role. Objects: a rule per operation, naming the bucket.
alter table storage.buckets enable row level security;
alter table storage.objects enable row level security;

revoke all on storage.buckets, storage.objects from public, anon, authenticated;
grant select on storage.buckets to anon, authenticated;
grant all on storage.buckets, storage.objects to service_role;
grant select, insert, update, delete on storage.objects to anon, authenticated;

drop policy if exists buckets_read on storage.buckets;
create policy buckets_read on storage.buckets for select to anon, authenticated using (true);

drop policy if exists objects_read on storage.objects;
create policy objects_read on storage.objects for select to authenticated using (
  case bucket_id
    when 'avatars' then storage.avatar_readable(name)
    when 'org-files' then storage.org_file_readable(name)
    when 'org-logos' then storage.org_logo_readable(name)
    else false
  end);

drop policy if exists objects_insert on storage.objects;
create policy objects_insert on storage.objects for insert to authenticated
  with check (owner = auth.uid() and storage.object_writable(bucket_id, name));

-- Replacing an object (upsert, move) needs the right over the old row and over the new one.
drop policy if exists objects_update on storage.objects;
create policy objects_update on storage.objects for update to authenticated
  using (storage.object_removable(bucket_id, name, owner))
  with check (storage.object_writable(bucket_id, name));

drop policy if exists objects_delete on storage.objects;
create policy objects_delete on storage.objects for delete to authenticated
  using (storage.object_removable(bucket_id, name, owner));

-- The three buckets of the application, with their limits.
insert into storage.buckets (id, name, public, file_size_limit, allowed_mime_types) values
  ('avatars', 'avatars', false, 5242880, array['image/*']),
  ('org-files', 'org-files', false, 52428800, null),
  ('org-logos', 'org-logos', false, 5242880, array['image/png', 'image/jpeg', 'image/webp', 'image/svg+xml'])
on conflict (id) do update set
  public = excluded.public, file_size_limit = excluded.file_size_limit,
  allowed_mime_types = excluded.allowed_mime_types, updated_at = now();
