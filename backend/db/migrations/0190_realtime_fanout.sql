-- Which of a change's subscribers may read its row, judged for all of them in one call. The answer
-- is the same as judging each one alone: for each subscriber, the SELECT privilege on some column of
-- the table (the server leaves out the columns the role may not read) and the table's SELECT row rules
-- evaluated on the row image under that subscriber's role and claims. p_subscribers is an array of
-- {role, claims, sub}; the answer holds the 0-based positions of those who may read the row.
-- Switching roles is possible only for the server's own login, so no client role may call this.
--
-- What depends on the role only (the privilege, whether the role bypasses the rules, which rules
-- apply to it) is worked out once per role. Then one statement walks the role's subscribers and,
-- for each, sets its claims right before evaluating the rules, whose functions run again for every
-- subscriber and read the claims then. That holds only while nothing in the rules' plan could keep a
-- result from one subscriber for the next: a subquery of the rules' own could (an init plan, a hashed
-- subplan, or a hash, aggregate or materialised side of a join it was pulled up into, none of them
-- made again when the claims change). So the statement is first explained, and unless its plan is
-- made of the walk and the rules' expression alone, or whenever it fails, each subscriber is judged
-- by a statement of its own instead. Plans are made under empty claims, so no subscriber's claims can be
-- folded into one.
create or replace function realtime.visible_subscribers(p_table regclass, p_row jsonb, p_subscribers jsonb)
returns integer[]
language plpgsql set search_path = public, pg_catalog as $$
declare
  v_name name;
  v_rls boolean;
  v_role text;
  v_sub jsonb;
  v_pos integer;
  v_out integer[] := '{}';
  v_found integer[];
  v_ok boolean;
  v_permissive text;
  v_restrictive text;
  v_rules text;
  v_all text;
  v_line text;
  v_subplans integer;
  v_unsafe boolean;
  v_first boolean;
  v_node text;
begin
  select c.relname, c.relrowsecurity into v_name, v_rls from pg_class c where c.oid = p_table;
  if v_name is null then
    return v_out;
  end if;
  for v_role in
    select distinct value ->> 'role' from jsonb_array_elements(p_subscribers)
     where value ->> 'role' in ('anon', 'authenticated', 'service_role')
  loop
    perform set_config('role', v_role, true);
    perform set_config('request.jwt.claim.role', v_role, true);
    perform set_config('request.jwt.claims', '{}', true);
    perform set_config('request.jwt.claim.sub', '', true);
    if not has_any_column_privilege(p_table, 'SELECT') then
      continue;
    end if;
    if not v_rls or (select r.rolbypassrls from pg_roles r where r.rolname = current_user) then
      v_out := v_out || array(select (e.ord - 1)::integer
                                from jsonb_array_elements(p_subscribers) with ordinality e(value, ord)
                               where e.value ->> 'role' = v_role);
      continue;
    end if;
    select string_agg('(' || pg_get_expr(p.polqual, p.polrelid) || ')', ' or ') filter (where p.polpermissive),
           string_agg('(' || pg_get_expr(p.polqual, p.polrelid) || ')', ' and ') filter (where not p.polpermissive)
      into v_permissive, v_restrictive
      from pg_policy p
     where p.polrelid = p_table and p.polcmd in ('r', '*') and p.polqual is not null
       and (0::oid = any (p.polroles)
            or exists (select 1 from unnest(p.polroles) r(oid) where pg_has_role(current_user, r.oid, 'member')));
    if v_permissive is null then
      continue;
    end if;
    v_rules := format('select 1 from jsonb_populate_record(null::%s, $1) as %I where (%s) and (%s)',
                      p_table, v_name, v_permissive, coalesce(v_restrictive, 'true'));

    -- The rules' subquery names the subscriber's position, so it runs again for each subscriber, after
    -- that subscriber's claims were set.
    v_all := format($q$
      select coalesce(array_agg(s.pos), '{}') from (
        select (e.ord - 1)::integer as pos, e.value as sub
          from jsonb_array_elements($2) with ordinality e(value, ord) where e.value ->> 'role' = $3) s
       where case when set_config('request.jwt.claims', coalesce(s.sub ->> 'claims', '{}'), true) is not null
                   and set_config('request.jwt.claim.sub', coalesce(s.sub ->> 'sub', ''), true) is not null
                  then exists (select 1 from (%s) as r where s.pos is not null) end$q$, v_rules);
    v_found := null;
    begin
      -- Safe is a plan of the walk over the subscribers and the rules' subquery alone: every node an
      -- aggregate, a function scan or a result, and one subplan, the rules'. A rule's own subquery,
      -- pulled up into a join or not, adds other nodes or plans.
      v_subplans := 0;
      v_unsafe := false;
      v_first := true;
      for v_line in execute 'explain (costs off) ' || v_all using p_row, p_subscribers, v_role loop
        if v_line ~ '^\s*SubPlan \d' then
          v_subplans := v_subplans + 1;
        elsif v_line ~ 'InitPlan|hashed' then
          v_unsafe := true;
        elsif v_first or v_line ~ '^\s*->' then
          v_node := btrim(regexp_replace(regexp_replace(v_line, '^\s*(->\s+)?', ''), '(\s+on\s.*|\s*\(.*)$', ''));
          v_unsafe := v_unsafe or v_node not in ('Aggregate', 'Function Scan', 'Result');
        end if;
        v_first := false;
      end loop;
      if v_subplans = 1 and not v_unsafe then
        execute v_all into v_found using p_row, p_subscribers, v_role;
      end if;
    exception when others then
      v_found := null;
    end;
    if v_found is null then
      v_found := '{}';
      for v_sub, v_pos in
        select e.value, (e.ord - 1)::integer from jsonb_array_elements(p_subscribers) with ordinality e(value, ord)
         where e.value ->> 'role' = v_role
      loop
        perform set_config('request.jwt.claims', coalesce(v_sub ->> 'claims', '{}'), true);
        perform set_config('request.jwt.claim.sub', coalesce(v_sub ->> 'sub', ''), true);
        begin
          execute 'select exists (' || v_rules || ')' into v_ok using p_row;
        exception when others then
          v_ok := false;
        end;
        if v_ok then
          v_found := v_found || v_pos;
        end if;
      end loop;
    end if;
    v_out := v_out || v_found;
  end loop;
  perform set_config('request.jwt.claims', '', true);
  perform set_config('request.jwt.claim.sub', '', true);
  perform set_config('role', 'none', true);
  return v_out;
end $$;
revoke all on function realtime.visible_subscribers(regclass, jsonb, jsonb) from public;

-- The check it replaces judged one subscriber at a time; nothing calls it any more.
drop function if exists realtime.visible_to(regclass, jsonb, jsonb);
