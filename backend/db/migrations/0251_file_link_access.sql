-- A signed link to a company file is honoured only while the file is out of the trash and the
-- user who made the link may still read it; the storage service asks at each use.

-- The caller is the link's signer (the storage service sets their claims).
-- A link the service role made is honoured while the file is out of the trash.
create or replace function storage.org_file_link_valid(p_name text) returns boolean
language sql stable security definer set search_path = pg_catalog, storage, public as $$
  select exists (select 1 from public.files f
                 where f.storage_path = p_name and f.status <> 'trashed'
                   and (auth.role() = 'service_role' or public.file_readable(f.id)))
$$;
revoke all on function storage.org_file_link_valid(text) from public;
grant execute on function storage.org_file_link_valid(text) to authenticated, service_role;

