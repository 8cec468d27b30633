-- Support requests of companies to the platform's staff and their messages. Every active member
-- opens requests and follows the ones they opened; members who manage the company (`org.manage`)
-- follow all of the company's; platform administrators (the staff) follow every company's. Clients
-- only read: every write goes through the procedures below, which check the caller themselves.

create table public.support_tickets (
  id uuid primary key default gen_random_uuid(),
  org_id uuid not null references public.organizations (id) on delete cascade,
  subject text not null check (char_length(btrim(subject)) between 3 and 200),
  status text not null default 'open' check (status in ('open', 'in_progress', 'resolved', 'closed')),
  priority text not null default 'normal' check (priority in ('low', 'normal', 'high', 'urgent')),
  created_by uuid references public.profiles (id) on delete set null,
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now()
);
create index support_tickets_org on public.support_tickets (org_id, updated_at desc);
create index support_tickets_updated on public.support_tickets (updated_at desc);

create table public.support_messages (
  id uuid primary key default gen_random_uuid(),
  ticket_id uuid not null references public.support_tickets (id) on delete cascade,
  author_id uuid,
  is_staff boolean not null default false,
  body text not null check (char_length(body) between 1 and 8000),
  created_at timestamptz not null default now(),
  constraint support_messages_author_pfk foreign key (author_id) references public.profiles (id) on delete set null
);
create index support_messages_ticket on public.support_messages (ticket_id, created_at);

-- The server keeps `updated_at` whatever changed the request.
create or replace function public.support_ticket_touch() returns trigger
language plpgsql set search_path = pg_catalog as $$
begin
  new.updated_at := now();
  return new;
end $$;
create trigger support_tickets_touch before update on public.support_tickets
  for each row execute function public.support_ticket_touch();

-- Whether the caller follows a request of the company `p_org` opened by `p_creator`: its creator
-- while an active member, a member who manages the company, or a platform administrator. Used by
-- the row rules (on the row itself, without reading the table again) and by the procedures.
create or replace function public.support_ticket_visible(p_org uuid, p_creator uuid) returns boolean
language sql stable security definer set search_path = pg_catalog, public as $$
  select public.is_platform_admin()
      or (p_creator = auth.uid() and public.is_member(p_org))
      or public.has_permission(p_org, 'org.manage')
$$;
revoke all on function public.support_ticket_visible(uuid, uuid) from public;
grant execute on function public.support_ticket_visible(uuid, uuid) to authenticated, service_role;

-- The same for a request named by its id (the messages' rule and the channels).
create or replace function public.support_ticket_readable(p_ticket uuid) returns boolean
language sql stable security definer set search_path = pg_catalog, public as $$
  select exists (select 1 from public.support_tickets t
                  where t.id = p_ticket and public.support_ticket_visible(t.org_id, t.created_by))
$$;
revoke all on function public.support_ticket_readable(uuid) from public;
grant execute on function public.support_ticket_readable(uuid) to authenticated, service_role;

alter table public.support_tickets enable row level security;
alter table public.support_messages enable row level security;
revoke all on public.support_tickets, public.support_messages from public, anon, authenticated;
grant select on public.support_tickets, public.support_messages to authenticated;
grant all on public.support_tickets, public.support_messages to service_role;

create policy support_tickets_read on public.support_tickets for select to authenticated
  using (public.support_ticket_visible(org_id, created_by));
create policy support_messages_read on public.support_messages for select to authenticated
  using (public.support_ticket_readable(ticket_id));

-- The staff members who hear of a request's news, each in the company they work in now (the last one
-- chosen, else their first), since notifications belong to a company; staff without one hear nothing.
create or replace function public.support_notify_staff(p_ticket uuid, p_kind text, p_title text, p_body text)
returns void
language plpgsql security definer set search_path = pg_catalog, public as $$
declare
  v_admin record;
begin
  for v_admin in
    select a.user_id,
           coalesce((select m.org_id from public.memberships m
                      where m.user_id = a.user_id and m.status = 'active' and m.org_id = p.last_org_id),
                    (select m.org_id from public.memberships m
                      where m.user_id = a.user_id and m.status = 'active' order by m.joined_at, m.org_id limit 1))
             as org_id
      from public.platform_admins a join public.profiles p on p.id = a.user_id
     where a.user_id is distinct from auth.uid()
  loop
    if v_admin.org_id is not null then
      perform public.create_notification(v_admin.user_id, v_admin.org_id, p_kind, p_title, p_body,
        jsonb_build_object('admin', 'support', 'ticket_id', p_ticket::text));
    end if;
  end loop;
end $$;
revoke all on function public.support_notify_staff(uuid, text, text, text) from public, anon, authenticated;

-- Opens a request of the company with its description as the first message; the new request's id.
create or replace function public.create_support_ticket(p_org uuid, p_subject text, p_body text,
  p_priority text default 'normal')
returns uuid
language plpgsql security definer set search_path = pg_catalog, public as $$
declare
  v_id uuid;
  v_subject text := btrim(coalesce(p_subject, ''));
  v_body text := btrim(coalesce(p_body, ''));
  v_priority text := coalesce(p_priority, 'normal');
begin
  if auth.uid() is null or p_org is null or not public.is_member(p_org) then
    raise exception 'No perteneces a esta empresa.' using errcode = '42501';
  end if;
  if char_length(v_subject) not between 3 and 200 then
    raise exception 'El asunto debe tener entre 3 y 200 caracteres.' using errcode = '22023';
  end if;
  if char_length(v_body) not between 1 and 8000 then
    raise exception 'La descripción debe tener entre 1 y 8000 caracteres.' using errcode = '22023';
  end if;
  if v_priority not in ('low', 'normal', 'high', 'urgent') then
    raise exception 'Prioridad no válida.' using errcode = '22023';
  end if;
  insert into public.support_tickets (org_id, subject, priority, created_by)
  values (p_org, v_subject, v_priority, auth.uid())
  returning id into v_id;
  insert into public.support_messages (ticket_id, author_id, is_staff, body)
  values (v_id, auth.uid(), false, v_body);
  perform public.write_audit(p_org, 'support.opened', 'support_ticket', v_id::text,
    jsonb_build_object('subject', v_subject));
  perform public.support_notify_staff(v_id, 'support_new', 'Nueva solicitud de soporte', v_subject);
  return v_id;
end $$;

-- A reply to a request the caller follows. Replies of platform staff are marked as such; a staff
-- reply to an open request puts it in progress. The request's other side hears of it.
create or replace function public.reply_support_ticket(p_ticket uuid, p_body text) returns void
language plpgsql security definer set search_path = pg_catalog, public as $$
declare
  v_ticket public.support_tickets;
  v_body text := btrim(coalesce(p_body, ''));
  v_staff boolean := public.is_platform_admin();
begin
  select * into v_ticket from public.support_tickets where id = p_ticket for update;
  if not found or auth.uid() is null or not public.support_ticket_visible(v_ticket.org_id, v_ticket.created_by) then
    raise exception 'La solicitud no existe o no tienes acceso.' using errcode = '42501';
  end if;
  if v_ticket.status = 'closed' then
    raise exception 'La solicitud está cerrada. Reábrela para responder.' using errcode = '55000';
  end if;
  if char_length(v_body) not between 1 and 8000 then
    raise exception 'La respuesta debe tener entre 1 y 8000 caracteres.' using errcode = '22023';
  end if;
  insert into public.support_messages (ticket_id, author_id, is_staff, body)
  values (p_ticket, auth.uid(), v_staff, v_body);
  update public.support_tickets
     set status = case when v_staff and status = 'open' then 'in_progress' else status end
   where id = p_ticket;
  if v_staff then
    if v_ticket.created_by is not null and v_ticket.created_by <> auth.uid() then
      perform public.create_notification(v_ticket.created_by, v_ticket.org_id, 'support_reply',
        'Soporte KAVIX respondió tu solicitud', v_ticket.subject,
        jsonb_build_object('support_ticket', p_ticket::text));
    end if;
  else
    perform public.support_notify_staff(p_ticket, 'support_reply', 'Nueva respuesta en una solicitud', v_ticket.subject);
  end if;
end $$;

-- Moves a request to another status. Staff may choose any; on the company side a request that is
-- not closed may be closed and a closed one reopened.
create or replace function public.set_support_status(p_ticket uuid, p_status text) returns void
language plpgsql security definer set search_path = pg_catalog, public as $$
declare
  v_ticket public.support_tickets;
begin
  select * into v_ticket from public.support_tickets where id = p_ticket for update;
  if not found or auth.uid() is null or not public.support_ticket_visible(v_ticket.org_id, v_ticket.created_by) then
    raise exception 'La solicitud no existe o no tienes acceso.' using errcode = '42501';
  end if;
  if p_status is null or p_status not in ('open', 'in_progress', 'resolved', 'closed') then
    raise exception 'Estado no válido.' using errcode = '22023';
  end if;
  if not public.is_platform_admin()
     and not ((p_status = 'closed' and v_ticket.status <> 'closed')
              or (p_status = 'open' and v_ticket.status = 'closed')) then
    raise exception 'Solo puedes cerrar la solicitud o reabrirla.' using errcode = '42501';
  end if;
  if p_status = v_ticket.status then
    return;
  end if;
  update public.support_tickets set status = p_status where id = p_ticket;
  perform public.write_audit(v_ticket.org_id, 'support.status', 'support_ticket', p_ticket::text,
    jsonb_build_object('status', p_status, 'subject', v_ticket.subject));
end $$;

revoke all on function public.create_support_ticket(uuid, text, text, text), public.reply_support_ticket(uuid, text),
  public.set_support_status(uuid, text) from public, anon;
grant execute on function public.create_support_ticket(uuid, text, text, text), public.reply_support_ticket(uuid, text),
  public.set_support_status(uuid, text) to authenticated;

-- Channels. Each carries database changes only (nobody sends on them); each change is still judged
-- by the rules of its table for every subscriber. A topic may end in one more word of the client's
-- own, so that two screens never share a channel.

-- `support:<company id>`: the company's active members.
-- `ticket:<request id>`: those who follow the request on the company side or as staff.
-- `staff-ticket:<request id>`: platform staff.
-- `platform-support`: platform staff.
create or replace function realtime.rule_support(p_topic text, p_kind text) returns boolean
language plpgsql stable set search_path = pg_catalog as $$
declare
  v_word text := split_part(p_topic, ':', 1);
  v_id uuid;
begin
  if p_kind is distinct from 'join' or nullif(current_setting('request.jwt.claim.sub', true), '') is null then
    return false;
  end if;
  if v_word = 'platform-support' then
    return split_part(p_topic, ':', 3) = '' and public.is_platform_admin();
  end if;
  if split_part(p_topic, ':', 4) <> '' then
    return false;
  end if;
  begin
    v_id := split_part(p_topic, ':', 2)::uuid;
  exception when invalid_text_representation then
    return false;
  end;
  return case v_word
    when 'support' then public.is_member(v_id)
    when 'ticket' then public.support_ticket_readable(v_id)
    when 'staff-ticket' then public.is_platform_admin()
    else false
  end;
end $$;
revoke all on function realtime.rule_support(text, text) from public;
grant execute on function realtime.rule_support(text, text) to anon, authenticated, service_role;

insert into realtime.topic_rules (prefix, rule) values
  ('support', 'realtime.rule_support(text,text)'),
  ('ticket', 'realtime.rule_support(text,text)'),
  ('staff-ticket', 'realtime.rule_support(text,text)'),
  ('platform-support', 'realtime.rule_support(text,text)')
on conflict (prefix) do update set rule = excluded.rule;
