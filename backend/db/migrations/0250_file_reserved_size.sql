-- The bytes stored at a company file's path never exceed the size reserved for it: an upload, an
-- upsert or a signed upload of more is refused (54000, which the storage service answers with 413).

create or replace function storage.org_file_within_reservation() returns trigger
language plpgsql security definer set search_path = pg_catalog, storage, public as $$
declare
  v_size bigint;
begin
  if new.bucket_id <> 'org-files' then
    return new;
  end if;
  select f.size_bytes into v_size from public.files f where f.storage_path = new.name;
  if found and coalesce((new.metadata ->> 'size')::bigint, 0) > v_size then
    raise exception 'El archivo supera el tamaño reservado para él (% bytes).', v_size using errcode = '54000';
  end if;
  return new;
end $$;
revoke all on function storage.org_file_within_reservation() from public;
create trigger objects_within_reservation before insert or update of metadata, name, bucket_id on storage.objects
  for each row execute function storage.org_file_within_reservation();

