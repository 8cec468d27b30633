-- An attachment belongs to the company of its conversation: the reservation refuses a conversation
-- of another company (the file would count against one company and be read in another), and a
-- message refuses a file of another company.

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
    -- The attachment counts against the company of its conversation, and only that one.
    if p_folder is not null or p_unit is not null or p_conversation is null
       or not exists (select 1 from public.conversations c where c.id = p_conversation and c.org_id = p_org)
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

-- A new message: as before, and an attachment's file belongs to the conversation's company.
create or replace function public.messages_before_insert() returns trigger
language plpgsql security definer set search_path = pg_catalog, public as $$
declare
  v_conv public.conversations;
  v_item jsonb;
  v_file public.files;
  v_out jsonb := '[]'::jsonb;
begin
  if auth.uid() is not null and new.sender_id is distinct from auth.uid() then
    raise exception 'Solo puedes enviar mensajes en tu nombre.' using errcode = '42501';
  end if;
  select * into v_conv from public.conversations where id = new.conversation_id;
  if not found or v_conv.org_id <> new.org_id then
    raise exception 'La conversación no existe en esta empresa.' using errcode = '22023';
  end if;
  new.created_at := clock_timestamp();
  new.edited_at := null;
  new.deleted_at := null;
  new.body := coalesce(new.body, '');
  new.attachments := coalesce(new.attachments, '[]'::jsonb);

  if new.parent_id is not null
     and not exists (select 1 from public.messages p
                     where p.id = new.parent_id and p.conversation_id = new.conversation_id) then
    raise exception 'El mensaje al que respondes no está en esta conversación.' using errcode = '22023';
  end if;

  if jsonb_typeof(new.attachments) <> 'array' or jsonb_array_length(new.attachments) > 10 then
    raise exception 'Un mensaje lleva como máximo 10 archivos adjuntos.' using errcode = '22023';
  end if;
  for v_item in select value from jsonb_array_elements(new.attachments) loop
    v_file := null;
    if jsonb_typeof(v_item) = 'object' and (v_item ->> 'file_id') ~* '^[0-9a-f-]{36}$' then
      select * into v_file from public.files f
       where f.id = (v_item ->> 'file_id')::uuid and f.status = 'ready' and f.visibility = 'conversation'
         and f.conversation_id = new.conversation_id and f.uploaded_by = new.sender_id
         and f.org_id = v_conv.org_id;
    end if;
    if v_file.id is null then
      raise exception 'Solo puedes adjuntar archivos que subiste a esta conversación.' using errcode = '42501';
    end if;
    v_out := v_out || jsonb_build_array(jsonb_build_object(
      'file_id', v_file.id, 'name', v_file.name, 'size', v_file.size_bytes,
      'mime', coalesce(v_file.mime_type, 'application/octet-stream'), 'path', v_file.storage_path));
  end loop;
  new.attachments := v_out;

  if btrim(new.body) = '' and jsonb_array_length(new.attachments) = 0 then
    raise exception 'El mensaje está vacío.' using errcode = '22023';
  end if;

  new.mentions := coalesce((select array_agg(distinct m) from unnest(coalesce(new.mentions, '{}')) m
                            where m <> new.sender_id and public.conversation_reader(new.conversation_id, m)),
                           '{}');

  if v_conv.kind in ('public', 'department')
     and not exists (select 1 from public.conversation_members
                     where conversation_id = v_conv.id and user_id = new.sender_id)
     and public.conversation_reader(v_conv.id, new.sender_id) then
    insert into public.conversation_members (conversation_id, user_id, org_id, role)
    values (v_conv.id, new.sender_id, v_conv.org_id, 'member')
    on conflict do nothing;
  end if;
  return new;
end $$;
