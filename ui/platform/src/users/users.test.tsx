import { describe, expect, test } from 'vitest';
import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import { MemoryRouter } from 'react-router-dom';
import { SessionProvider } from '@ui/frame/src/session/SessionProvider';
import { FakeBackend, sessionFor, type Query } from '@ui/foundation/src/testing/fakeBackend';
import { FakeClient, type FakeQuery } from '@ui/foundation/src/testing/fakeClient';
import { fakeFeedback } from '@ui/foundation/src/testing/fakeFeedback';
import { mountScreen } from '../testing';
import PlatformAdminsPage from './PlatformAdminsPage';
import PlatformUsersPage, { companiesLine } from './PlatformUsersPage';

describe('accounts', () => {
  test.each([
    ['no company', [], 'sin empresa'],
    [
      'a suspended membership',
      [
        { org: 'Andes', role: 'Colaborador', status: 'active' },
        { org: 'Pacífico', role: 'Invitado', status: 'suspended' },
      ],
      'Andes (Colaborador), Pacífico (Invitado, suspendido)',
    ],
  ])('with %s read their companies as "%s"', (_name, orgs, line) => {
    expect(companiesLine(orgs)).toBe(line);
  });

  test('are searched with three characters at least, and their sessions ended after asking', async () => {
    const user = {
      id: 'u1',
      full_name: null,
      email: 'ana@x.cl',
      email_confirmed: false,
      created_at: '2026-05-01T10:00:00Z',
      last_sign_in_at: null,
      orgs: [],
      sessions: 2,
    };
    const fake = new FakeClient((q: FakeQuery) => ({ data: q.table === 'platform_users' ? [user] : 2 }));
    const { feedback } = mountScreen(fake.client, <PlatformUsersPage />);
    const box = screen.getByLabelText('Buscar usuarios');
    fireEvent.change(box, { target: { value: ' an  ' } });
    expect(screen.getByRole('button', { name: 'Buscar' })).toBeDisabled();
    fireEvent.change(box, { target: { value: ' ana ' } });
    fireEvent.submit(box.closest('form')!);
    const row = await screen.findByTestId('user-row');
    expect(fake.queries[0]).toMatchObject({ table: 'platform_users', values: { p_search: ' ana ' } });
    expect(row.textContent).toContain('—');
    expect(row.textContent).toContain('correo sin verificar');
    expect(row.textContent).toContain('Alta 1 may 2026 · último acceso nunca · sin empresa');
    fireEvent.click(screen.getByRole('button', { name: 'Cerrar sesiones' }));
    await waitFor(() => expect(feedback.toast).toHaveBeenCalledWith('2 sesión(es) cerrada(s)', 'success'));
    expect(feedback.confirm).toHaveBeenCalledWith(
      expect.objectContaining({
        title: 'Cerrar todas las sesiones',
        text: 'ana@x.cl deberá iniciar sesión de nuevo en todos sus dispositivos.',
      }),
    );
    expect(fake.queries.map((q) => q.table)).toEqual([
      'platform_users',
      'platform_revoke_user_sessions',
      'platform_users',
    ]);
  });
});

describe('platform administrators', () => {
  function mountAdmins(admins: unknown[]) {
    const backend = new FakeBackend(
      (q: Query) => ({
        data: q.table === 'platform_admin_list' ? admins : q.table === 'platform_admins' ? { user_id: 'me' } : [],
      }),
      sessionFor('me', 'yo@kavix.local'),
    );
    const feedback = fakeFeedback();
    render(
      <SessionProvider client={backend.client}>
        <feedback.Provider>
          <MemoryRouter>
            <PlatformAdminsPage />
          </MemoryRouter>
        </feedback.Provider>
      </SessionProvider>,
    );
    return { backend, feedback };
  }

  test('a single administrator cannot be removed, and is marked as the viewer', async () => {
    mountAdmins([
      { user_id: 'me', full_name: 'Yo Mismo', email: 'yo@kavix.local', created_at: '2026-01-02T00:00:00Z' },
    ]);
    expect(await screen.findByText('Yo Mismo (tú)')).toBeInTheDocument();
    expect(screen.getByText('yo@kavix.local · desde 2 ene 2026')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Quitar' })).toBeDisabled();
  });

  test('an address with a trailing space cannot be appointed; a good one is sent trimmed after asking', async () => {
    const { backend, feedback } = mountAdmins([]);
    const field = await screen.findByLabelText('Correo');
    fireEvent.change(field, { target: { value: 'nuevo@kavix.local ' } });
    expect(screen.getByRole('button', { name: 'Nombrar' })).toBeDisabled();
    fireEvent.change(field, { target: { value: 'nuevo@kavix.local' } });
    fireEvent.click(screen.getByRole('button', { name: 'Nombrar' }));
    await waitFor(() => expect(feedback.toast).toHaveBeenCalledWith('Superadministrador añadido', 'success'));
    expect(backend.queries.filter((q) => q.table === 'platform_add_admin').map((q) => q.values)).toEqual([
      { p_email: 'nuevo@kavix.local' },
    ]);
    expect((field as HTMLInputElement).value).toBe('');
  });
});
