-- Chat: conversations (direct, groups and channels), their members, messages and reactions, the
-- procedures that create and join conversations, mark them read and list them, and the realtime
-- topics `convlist:`, `unread:` and `conv:`.
--
-- Who reads a conversation: its members, every active member of the company for a public channel,
-- and the unit's people (and holders of departments.view_all) for a department channel. Moderators are holders of channels.manage and the
-- members whose role in the conversation is owner or admin. A message's author is always the
-- caller; its mentions and attachments are checked here against the conversation and the caller's
-- files. Conversations and members are written only through the procedures, except the columns
-- the interface changes in place (name, topic, archive; mute; leaving and removing).

create table public.conversations (
  id uuid primary key default gen_random_uuid(),
  org_id uuid not null references public.organizations (id) on delete cascade,
  kind text not null check (kind in ('dm', 'group', 'public', 'private', 'department')),
  name text check (char_length(name) <= 80),
  topic text check (char_length(topic) <= 250),
  unit_id uuid references public.org_units (id) on delete set null,
  is_archived boolean not null default false,
  created_by uuid references auth.users (id) on delete set null,
  created_at timestamptz not null default clock_timestamp(),
  -- The two people of a direct conversation, the lower id first: one conversation per pair.
  dm_low uuid references auth.users (id) on delete cascade,
  dm_high uuid references auth.users (id) on delete cascade,
  constraint conversations_channel_name check (kind not in ('public', 'private', 'department')
                                               or char_length(btrim(coalesce(name, ''))) >= 2),
  constraint conversations_department_unit check (kind <> 'department' or unit_id is not null or is_archived),
  constraint conversations_dm_pair check ((kind = 'dm') = (dm_low is not null and dm_high is not null)
                                          and (dm_low is null or dm_low < dm_high)),
  constraint conversations_dm_unique unique (org_id, dm_low, dm_high)
);
create index conversations_org on public.conversations (org_id, kind);
create unique index conversations_one_department on public.conversations (unit_id)
  where kind = 'department' and not is_archived;

create table public.conversation_members (
  conversation_id uuid not null references public.conversations (id) on delete cascade,
  user_id uuid not null references auth.users (id) on delete cascade,
  org_id uuid not null references public.organizations (id) on delete cascade,
  role text not null default 'member' check (role in ('owner', 'admin', 'member')),
  last_read_at timestamptz,
  muted boolean not null default false,
  joined_at timestamptz not null default clock_timestamp(),
  primary key (conversation_id, user_id)
);
create index conversation_members_user on public.conversation_members (user_id, org_id);

create table public.messages (
  id uuid primary key default gen_random_uuid(),
  org_id uuid not null references public.organizations (id) on delete cascade,
  conversation_id uuid not null references public.conversations (id) on delete cascade,
  sender_id uuid not null default auth.uid() references auth.users (id) on delete cascade,
  body text not null default '' check (char_length(body) <= 8000),
  parent_id uuid references public.messages (id) on delete set null,
  attachments jsonb not null default '[]'::jsonb check (jsonb_typeof(attachments) = 'array'),
  mentions uuid[] not null default '{}',
  edited_at timestamptz,
  deleted_at timestamptz,
  -- The server's clock at the row itself, so rows written in one transaction still have an order.
  created_at timestamptz not null default clock_timestamp(),
  search tsvector generated always as (to_tsvector('spanish', body)) stored
);
create index messages_conversation on public.messages (conversation_id, created_at desc);
create index messages_org on public.messages (org_id, created_at desc);
create index messages_search on public.messages using gin (search);

create table public.message_reactions (
  message_id uuid not null references public.messages (id) on delete cascade,
  user_id uuid not null default auth.uid() references auth.users (id) on delete cascade,
  emoji text not null check (char_length(emoji) between 1 and 32),
  org_id uuid not null references public.organizations (id) on delete cascade,
  conversation_id uuid not null references public.conversations (id) on delete cascade,
  created_at timestamptz not null default clock_timestamp(),
  primary key (message_id, user_id, emoji)
);
create index message_reactions_conversation on public.message_reactions (conversation_id);

alter table public.files
  add constraint files_conversation_id_fkey foreign key (conversation_id)
  references public.conversations (id) on delete set null;

-- ---------------------------------------------------------------------------------------------
-- Helpers of the rules. Each runs as its owner so a rule never recurses into the rules it reads.

-- Whether a given person may read a conversation (used for the caller and for mentioned people).
create or replace function public.conversation_reader(p_conversation uuid, p_user uuid) returns boolean
language sql stable security definer set search_path = pg_catalog, public as $$
  select p_user is not null and exists (
    select 1 from public.conversations c
     join public.memberships ms on ms.org_id = c.org_id and ms.user_id = p_user and ms.status = 'active'
    where c.id = p_conversation
      and (exists (select 1 from public.conversation_members m
                   where m.conversation_id = c.id and m.user_id = p_user)
           or c.kind = 'public'
           or (c.kind = 'department'
               and (exists (select 1 from public.org_units u
                            where u.id = c.unit_id
                              and (u.lead_user_id = p_user
                                   or exists (select 1 from public.org_unit_members um
                                              where um.unit_id = u.id and um.user_id = p_user)))
                    or exists (select 1 from public.roles r
                               where r.id = ms.role_id
                                 and (r.key = 'owner'
                                      or exists (select 1 from public.role_permissions rp
                                                 where rp.role_id = r.id
                                                   and rp.permission_key = 'departments.view_all')))))))
$$;
revoke all on function public.conversation_reader(uuid, uuid) from public, anon, authenticated;

-- Replaces the files migration's placeholder: attachments follow their conversation.
create or replace function public.can_read_conversation(p_conversation uuid) returns boolean
language sql stable security definer set search_path = pg_catalog, public as $$
  select public.conversation_reader(p_conversation, auth.uid())
$$;

create or replace function public.is_conversation_member(p_conversation uuid) returns boolean
language sql stable security definer set search_path = pg_catalog, public as $$
  select exists (select 1 from public.conversation_members m
                 join public.conversations c on c.id = m.conversation_id
                 where m.conversation_id = p_conversation and m.user_id = auth.uid() and public.is_member(c.org_id))
$$;

-- Moderators: channels.manage in the company, or owner/admin of the conversation.
create or replace function public.moderates_conversation(p_conversation uuid) returns boolean
language sql stable security definer set search_path = pg_catalog, public as $$
  select exists (select 1 from public.conversations c
                 where c.id = p_conversation and public.is_member(c.org_id)
                   and (public.has_permission(c.org_id, 'channels.manage')
                        or exists (select 1 from public.conversation_members m
                                   where m.conversation_id = c.id and m.user_id = auth.uid()
                                     and m.role in ('owner', 'admin'))))
$$;

create or replace function public.conversation_kind(p_conversation uuid) returns text
language sql stable security definer set search_path = pg_catalog, public as $$
  select kind from public.conversations where id = p_conversation
$$;

-- Who may write in a conversation of a company: its members, and the readers of a public or
-- department channel (who join it by writing). Archived conversations take no new messages.
create or replace function public.may_post_conversation(p_conversation uuid, p_org uuid) returns boolean
language sql stable security definer set search_path = pg_catalog, public as $$
  select exists (select 1 from public.conversations c
                 where c.id = p_conversation and c.org_id = p_org and not c.is_archived
                   and public.can_read_conversation(c.id)
                   and (c.kind in ('public', 'department') or public.is_conversation_member(c.id)))
$$;

revoke all on function public.can_read_conversation(uuid), public.is_conversation_member(uuid),
  public.moderates_conversation(uuid), public.conversation_kind(uuid), public.may_post_conversation(uuid, uuid)
  from public;
grant execute on function public.can_read_conversation(uuid), public.is_conversation_member(uuid),
  public.moderates_conversation(uuid), public.conversation_kind(uuid), public.may_post_conversation(uuid, uuid)
  to authenticated, service_role;

-- ---------------------------------------------------------------------------------------------
-- Row rules and column rights.

alter table public.conversations enable row level security;
alter table public.conversation_members enable row level security;
alter table public.messages enable row level security;
alter table public.message_reactions enable row level security;

revoke all on public.conversations, public.conversation_members, public.messages, public.message_reactions
  from public, anon, authenticated;
grant all on public.conversations, public.conversation_members, public.messages, public.message_reactions
  to service_role;

grant select on public.conversations to authenticated;
grant update (name, topic, is_archived) on public.conversations to authenticated;
create policy conversations_read on public.conversations for select to authenticated
  using (public.can_read_conversation(id));
create policy conversations_moderate on public.conversations for update to authenticated
  using (kind <> 'dm' and public.moderates_conversation(id))
  with check (kind <> 'dm' and public.moderates_conversation(id));

-- A member changes only the mute flag of their own row; last_read_at is the read procedure's.
grant select, delete on public.conversation_members to authenticated;
grant update (muted) on public.conversation_members to authenticated;
create policy conversation_members_read on public.conversation_members for select to authenticated
  using (public.can_read_conversation(conversation_id));
create policy conversation_members_mute on public.conversation_members for update to authenticated
  using (user_id = auth.uid() and public.can_read_conversation(conversation_id))
  with check (user_id = auth.uid() and public.can_read_conversation(conversation_id));
create policy conversation_members_remove on public.conversation_members for delete to authenticated
  using (public.conversation_kind(conversation_id) <> 'dm'
         and (user_id = auth.uid() or public.moderates_conversation(conversation_id)));

grant select on public.messages to authenticated;
grant insert (id, org_id, conversation_id, sender_id, body, parent_id, attachments, mentions)
  on public.messages to authenticated;
grant update (body, deleted_at) on public.messages to authenticated;
create policy messages_read on public.messages for select to authenticated
  using (public.can_read_conversation(conversation_id));
create policy messages_send on public.messages for insert to authenticated
  with check (sender_id = auth.uid() and public.may_post_conversation(conversation_id, org_id));
create policy messages_change on public.messages for update to authenticated
  using (public.can_read_conversation(conversation_id)
         and (sender_id = auth.uid() or public.moderates_conversation(conversation_id)))
  with check (public.can_read_conversation(conversation_id)
              and (sender_id = auth.uid() or public.moderates_conversation(conversation_id)));

grant select, delete on public.message_reactions to authenticated;
grant insert (message_id, user_id, emoji, org_id, conversation_id) on public.message_reactions to authenticated;
create policy message_reactions_read on public.message_reactions for select to authenticated
  using (public.can_read_conversation(conversation_id));
create policy message_reactions_add on public.message_reactions for insert to authenticated
  with check (user_id = auth.uid() and public.can_read_conversation(conversation_id));
create policy message_reactions_remove on public.message_reactions for delete to authenticated
  using (user_id = auth.uid());

-- ---------------------------------------------------------------------------------------------
-- Triggers.

-- A member row belongs to the conversation's company, and only to an active member of it.
create or replace function public.conversation_members_check() returns trigger
language plpgsql security definer set search_path = pg_catalog, public as $$
begin
  select c.org_id into new.org_id from public.conversations c where c.id = new.conversation_id;
  if not exists (select 1 from public.memberships
                 where org_id = new.org_id and user_id = new.user_id and status = 'active') then
    raise exception 'Esa persona no pertenece a la empresa.' using errcode = '22023';
  end if;
  return new;
end $$;
revoke all on function public.conversation_members_check() from public;
create trigger conversation_members_check before insert on public.conversation_members
  for each row execute function public.conversation_members_check();

-- A new message: server time, no edit or deletion marks, a reply within the conversation, only
-- mentions of people who may read the conversation, and only attachments that the sender
-- uploaded to this conversation (their description is taken from the file records). Writing in
-- a public or department channel one has not joined joins it.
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
         and f.conversation_id = new.conversation_id and f.uploaded_by = new.sender_id;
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
revoke all on function public.messages_before_insert() from public;
create trigger messages_before_insert before insert on public.messages
  for each row execute function public.messages_before_insert();

-- The notifications of a new message: the other person of a direct conversation, and each
-- mentioned person of any other kind (mentions were already limited to its readers).
create or replace function public.messages_notify() returns trigger
language plpgsql security definer set search_path = pg_catalog, public as $$
declare
  v_conv public.conversations;
  v_sender text;
  v_body text;
  v_link jsonb;
  v_user uuid;
begin
  select * into v_conv from public.conversations where id = new.conversation_id;
  select coalesce(nullif(btrim(full_name), ''), 'Alguien') into v_sender from public.profiles where id = new.sender_id;
  v_sender := coalesce(v_sender, 'Alguien');
  v_body := case when btrim(new.body) = '' then 'Archivo adjunto' else left(new.body, 140) end;
  v_link := jsonb_build_object('conversation_id', new.conversation_id::text, 'message_id', new.id::text);
  if v_conv.kind = 'dm' then
    for v_user in select user_id from public.conversation_members
                  where conversation_id = new.conversation_id and user_id <> new.sender_id and not muted loop
      perform public.create_notification(v_user, new.org_id, 'dm', v_sender || ' te envió un mensaje', v_body, v_link);
    end loop;
  else
    foreach v_user in array new.mentions loop
      perform public.create_notification(
        v_user, new.org_id, 'mention',
        v_sender || ' te mencionó en ' || case when v_conv.kind = 'group' then coalesce(nullif(v_conv.name, ''), 'un grupo')
                                          else '#' || coalesce(v_conv.name, '') end,
        v_body, v_link);
    end loop;
  end if;
  return null;
end $$;
revoke all on function public.messages_notify() from public;
create trigger messages_notify after insert on public.messages
  for each row execute function public.messages_notify();

-- Changes of a message: only its sender edits the text (the edit is stamped by the server); the
-- sender or a moderator deletes it, which blanks its content for everyone. A deleted message
-- stays as it is. The backend's own role is not limited.
create or replace function public.messages_before_update() returns trigger
language plpgsql security definer set search_path = pg_catalog, public as $$
begin
  if new.id <> old.id or new.org_id <> old.org_id or new.conversation_id <> old.conversation_id
     or new.sender_id <> old.sender_id or new.created_at <> old.created_at then
    raise exception 'Esos datos del mensaje no se pueden cambiar.' using errcode = '42501';
  end if;
  if old.deleted_at is not null then
    raise exception 'El mensaje fue eliminado.' using errcode = '22023';
  end if;
  if new.body is distinct from old.body then
    if auth.uid() is not null and old.sender_id <> auth.uid() then
      raise exception 'Solo quien escribió el mensaje puede editarlo.' using errcode = '42501';
    end if;
    if btrim(coalesce(new.body, '')) = '' and jsonb_array_length(old.attachments) = 0 then
      raise exception 'El mensaje está vacío.' using errcode = '22023';
    end if;
    new.edited_at := clock_timestamp();
  end if;
  if new.deleted_at is not null then
    if auth.uid() is not null and old.sender_id <> auth.uid()
       and not public.moderates_conversation(old.conversation_id) then
      raise exception 'No puedes eliminar este mensaje.' using errcode = '42501';
    end if;
    new.deleted_at := clock_timestamp();
    new.body := '';
    new.attachments := '[]'::jsonb;
    new.mentions := '{}';
    new.edited_at := old.edited_at;
  end if;
  return new;
end $$;
revoke all on function public.messages_before_update() from public;
create trigger messages_before_update before update on public.messages
  for each row execute function public.messages_before_update();

-- A reaction names the company and conversation of its message, which must not be deleted.
create or replace function public.message_reactions_check() returns trigger
language plpgsql security definer set search_path = pg_catalog, public as $$
begin
  if not exists (select 1 from public.messages m
                 where m.id = new.message_id and m.org_id = new.org_id
                   and m.conversation_id = new.conversation_id and m.deleted_at is null) then
    raise exception 'El mensaje no existe en esta conversación.' using errcode = '22023';
  end if;
  return new;
end $$;
revoke all on function public.message_reactions_check() from public;
create trigger message_reactions_check before insert on public.message_reactions
  for each row execute function public.message_reactions_check();

-- ---------------------------------------------------------------------------------------------
-- Procedures.

-- The caller's conversations of a company that are not archived, with the public and department
-- channels they may join (is_member false), newest activity first. Unread: others' messages,
-- not deleted, after the caller's last reading (or joining).
create or replace function public.my_conversations(p_org uuid)
returns table (id uuid, kind text, name text, topic text, is_member boolean, muted boolean, unread integer,
               other_user_id uuid, last_message_at timestamptz)
language sql stable security definer set search_path = pg_catalog, public as $$
  select c.id, c.kind, c.name, c.topic, m.user_id is not null, coalesce(m.muted, false),
         case when m.user_id is null then 0 else
           (select count(*)::integer from public.messages x
             where x.conversation_id = c.id and x.sender_id <> auth.uid() and x.deleted_at is null
               and x.created_at > coalesce(m.last_read_at, m.joined_at)) end,
         case when c.kind = 'dm' then case when c.dm_low = auth.uid() then c.dm_high else c.dm_low end end,
         coalesce((select max(x.created_at) from public.messages x where x.conversation_id = c.id), c.created_at)
           as last_message_at
    from public.conversations c
    left join public.conversation_members m on m.conversation_id = c.id and m.user_id = auth.uid()
   where c.org_id = p_org and public.is_member(p_org) and not c.is_archived
     and (m.user_id is not null
          or (c.kind in ('public', 'department') and public.conversation_reader(c.id, auth.uid())))
   order by last_message_at desc, c.id
$$;

-- Marks the conversation read for the caller by an update of their member row (which the list,
-- the badge and the read receipts watch). A non-member has no row: nothing happens.
create or replace function public.mark_conversation_read(p_conv uuid) returns void
language plpgsql security definer set search_path = pg_catalog, public as $$
begin
  update public.conversation_members m set last_read_at = clock_timestamp()
   where m.conversation_id = p_conv and m.user_id = auth.uid() and public.is_member(m.org_id);
end $$;

-- The people chosen for a conversation: distinct, not the caller, all active members of the company.
create or replace function public.conversation_people(p_org uuid, p_users uuid[]) returns uuid[]
language plpgsql stable security definer set search_path = pg_catalog, public as $$
declare
  v_out uuid[] := coalesce((select array_agg(distinct u) from unnest(coalesce(p_users, '{}')) u
                            where u is not null and u <> auth.uid()), '{}');
begin
  if exists (select 1 from unnest(v_out) u
             where not exists (select 1 from public.memberships ms
                               where ms.org_id = p_org and ms.user_id = u and ms.status = 'active')) then
    raise exception 'Alguna de las personas elegidas no pertenece a la empresa.' using errcode = '22023';
  end if;
  return v_out;
end $$;
revoke all on function public.conversation_people(uuid, uuid[]) from public, anon, authenticated;

create or replace function public.create_conversation(
  p_org uuid, p_kind text, p_name text, p_members uuid[] default '{}', p_unit uuid default null,
  p_topic text default null)
returns uuid
language plpgsql security definer set search_path = pg_catalog, public as $$
declare
  v_id uuid;
  v_people uuid[];
  v_unit public.org_units;
  v_name text := nullif(btrim(coalesce(p_name, '')), '');
  v_topic text := nullif(btrim(coalesce(p_topic, '')), '');
begin
  if auth.uid() is null or not public.is_member(p_org) then
    raise exception 'No perteneces a esta empresa.' using errcode = '42501';
  end if;
  if p_kind in ('public', 'private') then
    if not public.has_permission(p_org, 'channels.create') then
      raise exception 'No tienes permiso para crear canales.' using errcode = '42501';
    end if;
  elsif p_kind = 'department' then
    select * into v_unit from public.org_units where id = p_unit and org_id = p_org and not is_archived;
    if not found then
      raise exception 'Elige el departamento, área o equipo.' using errcode = '22023';
    end if;
    if not (public.has_permission(p_org, 'channels.manage') or public.has_permission(p_org, 'structure.manage')
            or v_unit.lead_user_id = auth.uid()) then
      raise exception 'No tienes permiso para crear el canal de esta unidad.' using errcode = '42501';
    end if;
    if exists (select 1 from public.conversations
               where unit_id = p_unit and kind = 'department' and not is_archived) then
      raise exception 'Esa unidad ya tiene su canal.' using errcode = '23505';
    end if;
  elsif p_kind = 'group' then
    if exists (select 1 from public.memberships ms join public.roles r on r.id = ms.role_id
               where ms.org_id = p_org and ms.user_id = auth.uid() and r.key = 'guest') then
      raise exception 'Las personas invitadas no pueden crear grupos.' using errcode = '42501';
    end if;
  else
    raise exception 'Tipo de conversación no válido: %.', p_kind using errcode = '22023';
  end if;
  if p_kind <> 'group' and char_length(coalesce(v_name, '')) < 2 then
    raise exception 'El nombre debe tener al menos 2 caracteres.' using errcode = '22023';
  end if;

  v_people := public.conversation_people(p_org, p_members);
  if p_kind = 'department' then
    v_people := v_people || coalesce((select array_agg(um.user_id) from public.org_unit_members um
                                       join public.memberships ms on ms.org_id = p_org and ms.user_id = um.user_id
                                        and ms.status = 'active'
                                      where um.unit_id = p_unit and um.user_id <> auth.uid()), '{}');
    if v_unit.lead_user_id is not null and v_unit.lead_user_id <> auth.uid()
       and exists (select 1 from public.memberships ms
                   where ms.org_id = p_org and ms.user_id = v_unit.lead_user_id and ms.status = 'active') then
      v_people := v_people || v_unit.lead_user_id;
    end if;
  end if;

  insert into public.conversations (org_id, kind, name, topic, unit_id, created_by)
  values (p_org, p_kind, v_name, case when p_kind = 'group' then null else v_topic end,
          case when p_kind = 'department' then p_unit end, auth.uid())
  returning id into v_id;
  insert into public.conversation_members (conversation_id, user_id, org_id, role)
  values (v_id, auth.uid(), p_org, 'owner');
  insert into public.conversation_members (conversation_id, user_id, org_id, role)
  select distinct v_id, u, p_org, 'member' from unnest(v_people) u
  on conflict do nothing;
  return v_id;
end $$;

-- The direct conversation of the caller and another member of the company: the existing one, or
-- a new one with both as members. The pair's unique key keeps it single under concurrent calls.
create or replace function public.get_or_create_dm(p_org uuid, p_other uuid) returns uuid
language plpgsql security definer set search_path = pg_catalog, public as $$
declare
  v_me uuid := auth.uid();
  v_low uuid;
  v_high uuid;
  v_id uuid;
begin
  if v_me is null or not public.is_member(p_org) then
    raise exception 'No perteneces a esta empresa.' using errcode = '42501';
  end if;
  if p_other is null or p_other = v_me then
    raise exception 'Elige a otra persona para el mensaje directo.' using errcode = '22023';
  end if;
  perform public.conversation_people(p_org, array[p_other]);
  v_low := least(v_me, p_other);
  v_high := greatest(v_me, p_other);
  insert into public.conversations (org_id, kind, created_by, dm_low, dm_high)
  values (p_org, 'dm', v_me, v_low, v_high)
  on conflict (org_id, dm_low, dm_high) do nothing
  returning id into v_id;
  if v_id is null then
    select id into v_id from public.conversations where org_id = p_org and dm_low = v_low and dm_high = v_high;
  end if;
  insert into public.conversation_members (conversation_id, user_id, org_id, role)
  values (v_id, v_low, p_org, 'member'), (v_id, v_high, p_org, 'member')
  on conflict do nothing;
  return v_id;
end $$;

-- Joining by oneself: a public channel of one's company, or the department channel of one's unit
-- (channels managers: any).
create or replace function public.join_conversation(p_conv uuid) returns void
language plpgsql security definer set search_path = pg_catalog, public as $$
declare
  v_conv public.conversations;
begin
  select * into v_conv from public.conversations where id = p_conv;
  if not found or not public.is_member(v_conv.org_id) or v_conv.is_archived
     or not (v_conv.kind = 'public'
             or (v_conv.kind = 'department'
                 and (public.can_read_conversation(v_conv.id)
                      or public.has_permission(v_conv.org_id, 'channels.manage')))) then
    raise exception 'No puedes unirte a esta conversación.' using errcode = '42501';
  end if;
  insert into public.conversation_members (conversation_id, user_id, org_id, role)
  values (v_conv.id, auth.uid(), v_conv.org_id, 'member')
  on conflict do nothing;
end $$;

-- Adding people: moderators, and any member of a group or public channel; never to a direct
-- conversation or an archived one.
create or replace function public.add_conversation_members(p_conv uuid, p_users uuid[]) returns void
language plpgsql security definer set search_path = pg_catalog, public as $$
declare
  v_conv public.conversations;
  v_people uuid[];
begin
  select * into v_conv from public.conversations where id = p_conv;
  if not found or not public.can_read_conversation(v_conv.id) or v_conv.kind = 'dm' or v_conv.is_archived
     or not (public.moderates_conversation(v_conv.id)
             or (v_conv.kind in ('group', 'public') and public.is_conversation_member(v_conv.id))) then
    raise exception 'No puedes añadir personas a esta conversación.' using errcode = '42501';
  end if;
  v_people := public.conversation_people(v_conv.org_id, p_users);
  insert into public.conversation_members (conversation_id, user_id, org_id, role)
  select v_conv.id, u, v_conv.org_id, 'member' from unnest(v_people) u
  on conflict do nothing;
end $$;

revoke all on function public.my_conversations(uuid), public.mark_conversation_read(uuid),
  public.create_conversation(uuid, text, text, uuid[], uuid, text), public.get_or_create_dm(uuid, uuid),
  public.join_conversation(uuid), public.add_conversation_members(uuid, uuid[]) from public, anon;
grant execute on function public.my_conversations(uuid), public.mark_conversation_read(uuid),
  public.create_conversation(uuid, text, text, uuid[], uuid, text), public.get_or_create_dm(uuid, uuid),
  public.join_conversation(uuid), public.add_conversation_members(uuid, uuid[]) to authenticated, service_role;

-- ---------------------------------------------------------------------------------------------
-- Realtime topics. Each rule answers under the caller's own role and claims.

-- `convlist:<company id>` and `unread:<company id>` are company feeds (realtime.rule_company_feed).

-- `conv:<conversation id>`: whoever may read the conversation joins it and sends its broadcasts
-- (typing, removed reactions, changed members); no presence.
create or replace function realtime.rule_conv(p_topic text, p_kind text) returns boolean
language plpgsql stable set search_path = pg_catalog as $$
declare
  v_conv uuid;
begin
  if p_kind not in ('join', 'broadcast') or split_part(p_topic, ':', 3) <> '' then
    return false;
  end if;
  begin
    v_conv := split_part(p_topic, ':', 2)::uuid;
  exception when invalid_text_representation then
    return false;
  end;
  return public.can_read_conversation(v_conv);
end $$;
revoke all on function realtime.rule_conv(text, text) from public;
grant execute on function realtime.rule_conv(text, text) to anon, authenticated, service_role;

insert into realtime.topic_rules (prefix, rule) values
  ('convlist', 'realtime.rule_company_feed(text,text)'),
  ('unread', 'realtime.rule_company_feed(text,text)'),
  ('conv', 'realtime.rule_conv(text,text)')
on conflict (prefix) do update set rule = excluded.rule;
