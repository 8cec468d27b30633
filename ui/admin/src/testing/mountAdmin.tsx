// Mounts the administration area inside the company frame on the foundation's fake client, for a
// member of the company "Alfa" with a given role, keys and directory.
import { render } from '@testing-library/react';
import { MemoryRouter, useLocation } from 'react-router-dom';
import type { Session } from '@supabase/supabase-js';
import { AppGate } from '@ui/frame/src/gate/AppGate';
import { PLACEHOLDER_SECTIONS, SectionsProvider, withRoutes } from '@ui/frame/src/sections';
import { SessionProvider } from '@ui/frame/src/session/SessionProvider';
import { FeedbackProvider } from '@ui/foundation/src/feedback';
import { FakeBackend, sessionFor, type Answer, type Query } from '@ui/foundation/src/testing/fakeBackend';
import { PeopleProvider } from '@ui/people/src';
import { adminRoutes } from '../routes';

export const CATALOGUE = [
  { key: 'org.manage', category: 'organizacion', description: 'Editar la empresa' },
  { key: 'structure.manage', category: 'organizacion', description: 'Gestionar la estructura' },
  { key: 'roles.manage', category: 'permisos', description: 'Administrar roles' },
  { key: 'channels.create', category: 'mensajeria', description: 'Crear canales' },
  { key: 'files.manage', category: 'archivos', description: 'Gestionar archivos' },
  { key: 'members.manage', category: 'personas', description: 'Gestionar personas' },
  { key: 'audit.view', category: 'seguridad', description: 'Ver la auditoría' },
  { key: 'sessions.manage', category: 'seguridad', description: 'Cerrar sesiones' },
];

export const role = (id: string, name: string, rank: number, key: string | null = null, is_system = false) => ({
  id,
  org_id: 'a',
  key,
  name,
  description: null,
  rank,
  is_system,
});

export function Where() {
  return <p data-testid="where">{useLocation().pathname}</p>;
}

// One member of the directory, as its membership row with profile and role.
export interface Person {
  id: string;
  name: string;
  rank: number;
  status?: 'active' | 'suspended';
  roleName?: string;
}

const directoryRow = (p: Person) => ({
  id: `m-${p.id}`,
  user_id: p.id,
  role_id: `r-${p.rank}`,
  job_title_id: null,
  primary_unit_id: null,
  manager_user_id: null,
  show_phone: false,
  status: p.status ?? 'active',
  joined_at: '2026-01-01T00:00:00Z',
  profile: { full_name: p.name, email: `${p.id}@x.test`, avatar_path: null, presence: null, status_text: null },
  role: { name: p.roleName ?? `Rango ${p.rank}`, key: null, rank: p.rank },
  job: null,
});

// An access token whose payload names the login session.
export function tokenFor(sessionId: string): string {
  const part = (o: unknown) => btoa(JSON.stringify(o)).replace(/=+$/, '').replace(/\+/g, '-').replace(/\//g, '_');
  return `${part({ alg: 'HS256' })}.${part({ sub: 'u1', session_id: sessionId })}.firma`;
}

export function mount(
  path: string,
  mine: { key: string | null; rank: number; keys: string[] | Promise<Answer> },
  answer: (q: Query) => Answer | undefined = () => undefined,
  options: { people?: Person[]; accessToken?: string } = {},
) {
  const membership = {
    id: 'm-a',
    user_id: 'u1',
    org_id: 'a',
    role_id: 'r-me',
    status: 'active',
    org: { id: 'a', trade_name: 'Alfa', slug: 'alfa', status: 'active', suspended_reason: null },
    role: role('r-me', 'Gerencia', mine.rank, mine.key),
  };
  const backend = new FakeBackend(
    (q) => {
      if (q.table === 'profiles')
        return { data: { id: 'u1', full_name: 'Ana', email: 'ana@x.test', last_org_id: 'a' } };
      if (q.table === 'memberships' && q.filters.org_id) return { data: (options.people ?? []).map(directoryRow) };
      if (q.table === 'memberships') return { data: [membership] };
      if (q.table === 'platform_admins') return { data: null };
      if (q.table === 'role_permissions' && q.filters.role_id === 'r-me')
        return Array.isArray(mine.keys) ? { data: mine.keys.map((k) => ({ permission_key: k })) } : mine.keys;
      if (q.table === 'permissions') return { data: CATALOGUE };
      return answer(q) ?? { data: null };
    },
    {
      ...sessionFor('u1', 'ana@x.test'),
      ...(options.accessToken ? { access_token: options.accessToken } : {}),
    } as Session,
  );
  const sections = {
    ...PLACEHOLDER_SECTIONS,
    companyRoutes: withRoutes(adminRoutes()),
    CompanyProviders: PeopleProvider,
  };
  render(
    <FeedbackProvider>
      <SessionProvider client={backend.client}>
        <SectionsProvider sections={sections}>
          <MemoryRouter initialEntries={[path]}>
            <AppGate />
            <Where />
          </MemoryRouter>
        </SectionsProvider>
      </SessionProvider>
    </FeedbackProvider>,
  );
  return backend;
}
