-- Login sessions that have ended, kept while an access token of theirs could still be valid, so that
-- every service refuses those tokens: each end is recorded here and notified to the running backend,
-- whatever ended it (a sign-out, an administrator, a deleted account, a stolen refresh token).
create table auth.ended_sessions (
  id uuid primary key,
  ended_at timestamptz not null default now()
);
alter table auth.ended_sessions enable row level security;
revoke all on auth.ended_sessions from public, anon, authenticated, service_role;

create function auth.record_ended_session() returns trigger
language plpgsql set search_path = pg_catalog as $$
begin
  insert into auth.ended_sessions (id) values (old.id)
    on conflict (id) do update set ended_at = excluded.ended_at;
  perform pg_notify('kavix_session_ended', old.id::text);
  return null;
end
$$;
revoke all on function auth.record_ended_session() from public;

create trigger record_ended_session after delete on auth.sessions
  for each row execute function auth.record_ended_session();
