-- The audit log: one row per administrative change, written only by the server (the procedures and
-- triggers that make the change call `write_audit`). Company readers with `audit.view` read their
-- company's entries; platform entries (scope 'platform') reach platform administrators only, even
-- when they name a company.

create table public.audit_logs (
  id bigint generated always as identity primary key,
  org_id uuid references public.organizations (id) on delete cascade,
  actor_id uuid,
  action text not null check (action ~ '^[a-z_]+\.[a-z_]+$'),
  target_type text,
  target_id text,
  metadata jsonb not null default '{}'::jsonb check (jsonb_typeof(metadata) = 'object'),
  scope text,
  created_at timestamptz not null default now(),
  constraint audit_logs_actor_pfk foreign key (actor_id) references public.profiles (id) on delete set null
);
create index audit_logs_org on public.audit_logs (org_id, id desc);
create index audit_logs_platform on public.audit_logs (id desc) where scope = 'platform';

alter table public.audit_logs enable row level security;
revoke all on public.audit_logs from public, anon, authenticated;
grant select on public.audit_logs to authenticated;
grant all on public.audit_logs to service_role;

create policy audit_logs_company_read on public.audit_logs for select to authenticated
  using (scope is distinct from 'platform' and org_id is not null and public.has_permission(org_id, 'audit.view'));
create policy audit_logs_platform_read on public.audit_logs for select to authenticated
  using (scope = 'platform' and public.is_platform_admin());

-- The one writer. The actor is the caller (null when the change has no signed-in user: "Sistema").
-- Only the server's own procedures and triggers call it: no client role may execute it.
create or replace function public.write_audit(p_org uuid, p_action text, p_target_type text default null,
  p_target_id text default null, p_metadata jsonb default '{}'::jsonb, p_scope text default null)
returns void language sql volatile security definer set search_path = pg_catalog, public as $$
  insert into public.audit_logs (org_id, actor_id, action, target_type, target_id, metadata, scope)
  values (p_org,
          (select p.id from public.profiles p where p.id = auth.uid()),
          p_action, p_target_type, p_target_id, coalesce(p_metadata, '{}'::jsonb), p_scope)
$$;
revoke all on function public.write_audit(uuid, text, text, text, jsonb, text) from public, anon, authenticated;
