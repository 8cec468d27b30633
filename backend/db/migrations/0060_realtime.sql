-- Realtime: the change capture that feeds postgres_changes subscriptions, the per-subscriber
-- visibility check and the authorisation of private channels.

create schema if not exists realtime;
revoke all on schema realtime from public;
grant usage on schema realtime to anon, authenticated, service_role;

-- One row per captured row change. The server reads a change back by the id its notification
-- carries and delivers it; rows older than a minute are swept. Nobody but the server reads it.
create table if not exists realtime.changes (
  id bigserial primary key,
  relid oid not null,
  schema_name text not null,
  table_name text not null,
  type text not null check (type in ('INSERT', 'UPDATE', 'DELETE')),
  record jsonb,
  old_record jsonb,
  committed_at timestamptz not null default clock_timestamp()
);
alter table realtime.changes enable row level security;
revoke all on realtime.changes from public, anon, authenticated, service_role;
create index if not exists changes_committed_at on realtime.changes (committed_at);

-- The row trigger of published tables. It runs as the writer's role, so it owns its rights.
create or replace function realtime.capture() returns trigger
language plpgsql security definer set search_path = pg_catalog as $$
declare
  v_id bigint;
begin
  insert into realtime.changes (relid, schema_name, table_name, type, record, old_record)
  values (tg_relid, tg_table_schema, tg_table_name, tg_op,
          case when tg_op <> 'DELETE' then to_jsonb(new) end,
          case when tg_op <> 'INSERT' then to_jsonb(old) end)
  returning id into v_id;
  perform pg_notify('kavix_realtime', v_id::text);
  return null;
end $$;
revoke all on function realtime.capture() from public;

-- Publishing a table attaches the trigger. Deletes carry the whole old row, so filters on deletes
-- match without REPLICA IDENTITY FULL.
create or replace function realtime.publish(p_table regclass) returns void
language plpgsql set search_path = pg_catalog as $$
begin
  execute format('create or replace trigger kavix_realtime after insert or update or delete on %s '
                 'for each row execute function realtime.capture()', p_table);
end $$;
revoke all on function realtime.publish(regclass) from public;

-- Every table of `public` that is not published yet; the server calls it at start.
create or replace function realtime.publish_all() returns integer
language plpgsql set search_path = pg_catalog as $$
declare
  v_table regclass;
  v_count integer := 0;
begin
  for v_table in
    select c.oid::regclass from pg_class c join pg_namespace n on n.oid = c.relnamespace
     where n.nspname = 'public' and c.relkind in ('r', 'p') and not c.relispartition
       and not exists (select 1 from pg_trigger t where t.tgrelid = c.oid and t.tgname = 'kavix_realtime')
  loop
    perform realtime.publish(v_table);
    v_count := v_count + 1;
  end loop;
  return v_count;
end $$;
revoke all on function realtime.publish_all() from public;

-- Which of the given subscribers may read the row: for each, the SELECT privilege on some column of
-- the table (the server leaves out the columns the role may not read) and the table's SELECT row
-- rules are evaluated on the row image under the subscriber's role and claims. The row is the image
-- of the change itself, so a deleted row is judged as it was. p_subscribers is an array of
-- {role, claims, sub}; the answer holds the 0-based positions of those who may read it.
-- Switching roles is possible only for the server's own login, so no client role may call this.
create or replace function realtime.visible_to(p_table regclass, p_row jsonb, p_subscribers jsonb)
returns integer[]
language plpgsql set search_path = public, pg_catalog as $$
declare
  v_name name;
  v_rls boolean;
  v_sub jsonb;
  v_role text;
  v_pos integer := -1;
  v_out integer[] := '{}';
  v_ok boolean;
  v_permissive text;
  v_restrictive text;
begin
  select c.relname, c.relrowsecurity into v_name, v_rls from pg_class c where c.oid = p_table;
  if v_name is null then
    return v_out;
  end if;
  for v_sub in select value from jsonb_array_elements(p_subscribers) loop
    v_pos := v_pos + 1;
    v_role := v_sub ->> 'role';
    if v_role is null or v_role not in ('anon', 'authenticated', 'service_role') then
      continue;
    end if;
    begin
      perform set_config('role', v_role, true);
      perform set_config('request.jwt.claims', coalesce(v_sub ->> 'claims', '{}'), true);
      perform set_config('request.jwt.claim.sub', coalesce(v_sub ->> 'sub', ''), true);
      perform set_config('request.jwt.claim.role', v_role, true);
      if not has_any_column_privilege(p_table, 'SELECT') then
        v_ok := false;
      elsif not v_rls or (select r.rolbypassrls from pg_roles r where r.rolname = current_user) then
        v_ok := true;
      else
        select string_agg('(' || pg_get_expr(p.polqual, p.polrelid) || ')', ' or ') filter (where p.polpermissive),
               string_agg('(' || pg_get_expr(p.polqual, p.polrelid) || ')', ' and ') filter (where not p.polpermissive)
          into v_permissive, v_restrictive
          from pg_policy p
         where p.polrelid = p_table and p.polcmd in ('r', '*') and p.polqual is not null
           and (0::oid = any (p.polroles)
                or exists (select 1 from unnest(p.polroles) r(oid) where pg_has_role(current_user, r.oid, 'member')));
        if v_permissive is null then
          v_ok := false;
        else
          execute format('select exists (select 1 from jsonb_populate_record(null::%s, $1) as %I where (%s) and (%s))',
                         p_table, v_name, v_permissive, coalesce(v_restrictive, 'true'))
             into v_ok using p_row;
        end if;
      end if;
    exception when others then
      v_ok := false;
    end;
    if v_ok then
      v_out := v_out || v_pos;
    end if;
  end loop;
  perform set_config('role', 'none', true);
  return v_out;
end $$;
revoke all on function realtime.visible_to(regclass, jsonb, jsonb) from public;

-- The columns of a table a client role may read, in table order.
create or replace function realtime.readable_columns(p_table regclass, p_role text) returns text[]
language sql stable set search_path = pg_catalog as $$
  select coalesce(array_agg(a.attname::text order by a.attnum), '{}')
    from pg_attribute a
   where a.attrelid = p_table and a.attnum > 0 and not a.attisdropped
     and p_role in ('anon', 'authenticated', 'service_role')
     and has_column_privilege(p_role, a.attrelid, a.attnum, 'SELECT')
$$;
revoke all on function realtime.readable_columns(regclass, text) from public;

-- Private channels: the rule of a topic's first word decides whether the caller (under its own
-- role and claims) may join it ('join'), send broadcasts on it ('broadcast') or track presence on it
-- ('presence'). One row per topic word; a topic without a rule is refused.
create table if not exists realtime.topic_rules (
  prefix text primary key,
  rule regprocedure not null
);
alter table realtime.topic_rules enable row level security;
revoke all on realtime.topic_rules from public, anon, authenticated, service_role;

create or replace function realtime.topic_rule(p_prefix text) returns regprocedure
language sql stable security definer set search_path = pg_catalog as $$
  select rule from realtime.topic_rules where prefix = p_prefix
$$;
revoke all on function realtime.topic_rule(text) from public;
grant execute on function realtime.topic_rule(text) to anon, authenticated, service_role;

create or replace function realtime.can_access(p_topic text, p_kind text) returns boolean
language plpgsql stable set search_path = pg_catalog as $$
declare
  v_rule regprocedure;
  v_ok boolean;
begin
  if current_user = 'service_role' then
    return true;
  end if;
  v_rule := realtime.topic_rule(split_part(p_topic, ':', 1));
  if v_rule is null then
    return false;
  end if;
  execute format('select %s($1, $2)', v_rule::oid::regproc) into v_ok using p_topic, p_kind;
  return coalesce(v_ok, false);
end $$;
revoke all on function realtime.can_access(text, text) from public;
grant execute on function realtime.can_access(text, text) to anon, authenticated, service_role;

-- `me:<user id>`: that user only.
create or replace function realtime.rule_me(p_topic text, p_kind text) returns boolean
language sql stable set search_path = pg_catalog as $$
  select p_kind is not null
     and split_part(p_topic, ':', 2) = nullif(current_setting('request.jwt.claim.sub', true), '')
     and split_part(p_topic, ':', 3) = ''
$$;
revoke all on function realtime.rule_me(text, text) from public;
grant execute on function realtime.rule_me(text, text) to anon, authenticated, service_role;

insert into realtime.topic_rules (prefix, rule) values ('me', 'realtime.rule_me(text,text)')
on conflict (prefix) do nothing;

-- `org:<company id>`: the company's active members.
create or replace function realtime.rule_org(p_topic text, p_kind text) returns boolean
language plpgsql stable set search_path = pg_catalog as $$
declare
  v_org uuid;
begin
  if p_kind is null or split_part(p_topic, ':', 3) <> '' then
    return false;
  end if;
  begin
    v_org := split_part(p_topic, ':', 2)::uuid;
  exception when invalid_text_representation then
    return false;
  end;
  return public.is_member(v_org);
end $$;
revoke all on function realtime.rule_org(text, text) from public;
grant execute on function realtime.rule_org(text, text) to anon, authenticated, service_role;

insert into realtime.topic_rules (prefix, rule) values ('org', 'realtime.rule_org(text,text)')
on conflict (prefix) do nothing;
