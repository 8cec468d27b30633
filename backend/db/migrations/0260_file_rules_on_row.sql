-- The read rules of files and folders judged on the row's own columns rather than on the stored
-- row of its id. The answer for a stored row is the same; what changes is the realtime feed, which
-- judges the image of a change: the row before an update (a file trashed or moved away) and the
-- row of a delete are no longer the stored row, so a rule that looks the row up again answered
-- for the new row, or for none, and whoever could read the file never heard that it went away.
-- Shares are still looked up: a share is its own row with its own changes.

create or replace function public.file_row_readable(
  p_id uuid, p_org uuid, p_uploader uuid, p_status text, p_visibility text, p_unit uuid, p_conversation uuid)
returns boolean
language sql stable security definer set search_path = pg_catalog, public as $$
  select public.is_member(p_org)
     and (p_uploader = auth.uid()
          or public.has_permission(p_org, 'files.manage')
          or (p_status = 'ready'
              and (p_visibility = 'org'
                   or (p_visibility = 'unit' and public.in_unit(p_unit))
                   or (p_visibility = 'conversation' and public.can_read_conversation(p_conversation))
                   or exists (select 1 from public.file_shares s where s.file_id = p_id and s.user_id = auth.uid()))))
$$;
revoke all on function public.file_row_readable(uuid, uuid, uuid, text, text, uuid, uuid) from public;
grant execute on function public.file_row_readable(uuid, uuid, uuid, text, text, uuid, uuid) to authenticated;

create or replace function public.folder_row_readable(p_org uuid, p_owner uuid, p_visibility text, p_unit uuid)
returns boolean
language sql stable security definer set search_path = pg_catalog, public as $$
  select public.is_member(p_org)
     and (p_owner = auth.uid()
          or public.has_permission(p_org, 'files.manage')
          or p_visibility = 'org'
          or (p_visibility = 'unit' and public.in_unit(p_unit)))
$$;
revoke all on function public.folder_row_readable(uuid, uuid, text, uuid) from public;
grant execute on function public.folder_row_readable(uuid, uuid, text, uuid) to authenticated;

drop policy if exists files_read on public.files;
create policy files_read on public.files for select to authenticated
  using (public.file_row_readable(id, org_id, uploaded_by, status, visibility, unit_id, conversation_id));

drop policy if exists file_folders_read on public.file_folders;
create policy file_folders_read on public.file_folders for select to authenticated
  using (public.folder_row_readable(org_id, owner_id, visibility, unit_id));
