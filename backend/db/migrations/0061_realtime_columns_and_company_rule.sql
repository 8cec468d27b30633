-- Realtime: tables readable only through column grants, and the rule of company channels.

-- A role that may read some columns of a table may receive its changes; the server then leaves out
-- the columns it may not read.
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
