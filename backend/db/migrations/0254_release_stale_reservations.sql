-- Reservations whose upload died are released by the storage service: within minutes of going idle
-- with no upload under way at their path, and at the service's start for uploads that were running
-- when the process stopped. Never counted against the company for a day.

create or replace function storage.release_stale_reservations(p_in_flight text[], p_idle_seconds integer)
returns integer
language plpgsql security definer set search_path = pg_catalog, storage, public as $$
declare
  v_id uuid;
  v_count integer := 0;
begin
  for v_id in
    select f.id from public.files f
      left join storage.objects o on o.bucket_id = 'org-files' and o.name = f.storage_path
     where f.status = 'pending'
       and f.storage_path <> all (coalesce(p_in_flight, '{}'))
       and greatest(f.created_at, coalesce(o.updated_at, f.created_at))
           < clock_timestamp() - make_interval(secs => greatest(p_idle_seconds, 0))
     for update of f skip locked
  loop
    perform public.drop_file_record(v_id);
    v_count := v_count + 1;
  end loop;
  return v_count;
end $$;
revoke all on function storage.release_stale_reservations(text[], integer) from public, anon, authenticated;
grant execute on function storage.release_stale_reservations(text[], integer) to service_role;

