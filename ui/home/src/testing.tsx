// Mounts a home screen inside a signed-in company for the tests: the session comes from a fake
// backend that answers the session's own reads and hands every other query to the test.
import type { ReactNode } from 'react';
import { render } from '@testing-library/react';
import { MemoryRouter, Route, Routes, useLocation } from 'react-router-dom';
import { FakeBackend, sessionFor, type Answer, type Query } from '@ui/foundation/src/testing/fakeBackend';
import { fakeFeedback } from '@ui/foundation/src/testing/fakeFeedback';
import { SessionProvider, useSession } from '@ui/frame/src/session/SessionProvider';

export interface CompanyFixture {
  perms?: string[];
  dashboard?: unknown;
  fullName?: string | null;
  respond?: (q: Query) => Answer | Promise<Answer> | undefined;
}

export function companyBackend({ perms = [], dashboard = null, fullName = 'Ana Pérez', respond }: CompanyFixture = {}) {
  const state = { dashboard };
  const backend = new FakeBackend(
    async (q) => {
      const own = await respond?.(q);
      if (own) return own;
      switch (q.table) {
        case 'profiles':
          return q.mode === 'single' ? { data: { id: 'u1', full_name: fullName, email: 'ana@x.test' } } : { data: [] };
        case 'memberships':
          if (q.op === 'update') return {};
          return {
            data: [
              {
                id: 'm-a',
                user_id: 'u1',
                org_id: 'a',
                role_id: 'r-a',
                status: 'active',
                dashboard: state.dashboard,
                org: { id: 'a', trade_name: 'Alfa', slug: 'alfa', status: 'active', suspended_reason: null },
                role: { id: 'r-a', org_id: 'a', key: 'worker', name: 'worker', rank: 10 },
              },
            ],
          };
        case 'role_permissions':
          return { data: perms.map((permission_key) => ({ permission_key })) };
        default:
          return { data: null };
      }
    },
    sessionFor('u1', 'ana@x.test'),
  );
  return { backend, state };
}

function Where() {
  const { pathname, search } = useLocation();
  return <output data-testid="where">{pathname + search}</output>;
}

function WhenReady({ children }: { children: ReactNode }) {
  const { current, permsReady } = useSession();
  return current && permsReady ? <>{children}</> : null;
}

export function mountInCompany(backend: FakeBackend, screen: ReactNode, path = '/') {
  const feedback = fakeFeedback();
  render(
    <feedback.Provider>
      <SessionProvider client={backend.client}>
        <MemoryRouter initialEntries={[path]}>
          <WhenReady>
            <Routes>
              <Route path="*" element={screen} />
            </Routes>
            <Where />
          </WhenReady>
        </MemoryRouter>
      </SessionProvider>
    </feedback.Provider>,
  );
  return feedback;
}
