import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { MemoryRouter, useLocation } from 'react-router-dom';
import { MessageSquare } from 'lucide-react';
import { afterEach, describe, expect, test } from 'vitest';
import { AppearanceProvider } from '@ui/foundation/src/appearance';
import { FeedbackProvider } from '@ui/foundation/src/feedback';
import { FakeBackend, sessionFor, type Answer, type Query } from '@ui/foundation/src/testing/fakeBackend';
import { SessionProvider, useSession } from '../session/SessionProvider';
import { NavItem } from '../layout/NavRail';
import { AppGate } from './AppGate';

function entry(orgId: string, tradeName: string, roleKey = 'worker', org: Record<string, unknown> = {}) {
  return {
    id: `m-${orgId}`,
    user_id: 'u1',
    org_id: orgId,
    role_id: `r-${orgId}`,
    status: 'active',
    org: { id: orgId, trade_name: tradeName, slug: orgId, status: 'active', suspended_reason: null, ...org },
    role: { id: `r-${orgId}`, org_id: orgId, key: roleKey, name: roleKey, rank: 10 },
  };
}

interface World {
  memberships?: unknown[];
  admin?: boolean;
  profile?: Record<string, unknown>;
  rolePerms?: string[];
}

function backendFor(world: World, metadata: Record<string, unknown> = {}, signedIn = true) {
  const respond = (q: Query): Answer => {
    switch (q.table) {
      case 'profiles':
        return q.op === 'select'
          ? { data: { id: 'u1', full_name: 'Ana Pérez', email: 'ana@x.test', ...world.profile } }
          : { data: null };
      case 'memberships':
        return { data: world.memberships ?? [] };
      case 'platform_admins':
        return { data: world.admin ? { user_id: 'u1' } : null };
      case 'permissions':
        return { data: [{ key: 'org.manage' }, { key: 'members.manage' }] };
      case 'role_permissions':
        return { data: (world.rolePerms ?? []).map((permission_key) => ({ permission_key })) };
      case 'my_pending_invitations':
        return { data: [] };
      default:
        return { data: null };
    }
  };
  const backend = new FakeBackend(respond, signedIn ? sessionFor('u1', 'ana@x.test', metadata) : null);
  return backend;
}

let where = '';
function Where() {
  const l = useLocation();
  where = `${l.pathname}${l.search}`;
  return null;
}
// Whether the rights of the current company have arrived; the frame is drawn in the same pass.
let rightsReady = false;
function Rights() {
  const { current, permsReady } = useSession();
  rightsReady = current !== null && permsReady;
  return null;
}

function mount(backend: FakeBackend, path = '/') {
  return render(
    <AppearanceProvider>
      <FeedbackProvider>
        <SessionProvider client={backend.client}>
          <MemoryRouter initialEntries={[path]}>
            <AppGate />
            <Where />
            <Rights />
          </MemoryRouter>
        </SessionProvider>
      </FeedbackProvider>
    </AppearanceProvider>,
  );
}

// The frame is on screen and its effects (the window's key listener among them) have run.
async function frame() {
  const nav = await screen.findByRole('navigation', { name: 'Navegación principal' });
  await act(async () => {});
  return nav;
}

afterEach(() => {
  localStorage.clear();
  rightsReady = false;
});

describe('the gate', () => {
  test('shows the splash while the session loads', async () => {
    const backend = new FakeBackend(() => ({ data: null }), new Promise(() => {}));
    mount(backend);
    expect(screen.getByTestId('splash')).toBeInTheDocument();
  });

  test.each([
    ['/recuperar', 'Recupera tu contraseña'],
    ['/chat/abc', 'Inicia sesión'],
    ['/', 'Inicia sesión'],
  ])('signed out at %s shows %s and leaves the address alone', async (path, title) => {
    mount(backendFor({}, {}, false), path);
    await screen.findByRole('heading', { name: title });
    expect(where).toBe(path);
    expect(screen.getByText(`${new Date().getFullYear()} KAVIX Vazedurur`)).toBeInTheDocument();
  });

  test('a temporary password forces the new-password page at every path', async () => {
    mount(backendFor({ memberships: [entry('a', 'Alfa')] }, { must_change_password: true }), '/archivos');
    await screen.findByText('Tu cuenta tiene una contraseña temporal. Elige una propia para continuar.');
    expect(screen.queryByRole('navigation', { name: 'Navegación principal' })).toBeNull();
  });

  test('the forced page refuses a password against the rule without asking the backend', async () => {
    const backend = backendFor({ memberships: [entry('a', 'Alfa')] }, { must_change_password: true });
    mount(backend);
    await screen.findByRole('heading', { name: 'Nueva contraseña' });
    fireEvent.change(screen.getByLabelText(/^Contraseña/), { target: { value: 'abcdefghi1' } });
    fireEvent.click(screen.getByRole('button', { name: 'Guardar contraseña' }));
    expect(await screen.findByRole('alert')).toHaveTextContent('Incluye mayúsculas, minúsculas y números.');
    expect(backend.authCalls).toEqual([]);
    fireEvent.change(screen.getByLabelText(/^Contraseña/), { target: { value: 'Abcdefghi1' } });
    fireEvent.click(screen.getByRole('button', { name: 'Guardar contraseña' }));
    await waitFor(() => expect(backend.authCalls.map((c) => c.method)).toEqual(['updateUser', 'refreshSession']));
    expect(backend.authCalls[0]!.args[0]).toEqual({ password: 'Abcdefghi1', data: { must_change_password: false } });
  });

  test('a password recovery announced by the client opens the new-password page, not forced', async () => {
    const backend = backendFor({ memberships: [entry('a', 'Alfa')] });
    mount(backend);
    await frame();
    act(() => backend.emit('PASSWORD_RECOVERY', sessionFor('u1', 'ana@x.test')));
    await screen.findByRole('heading', { name: 'Nueva contraseña' });
    expect(screen.queryByText('Tu cuenta tiene una contraseña temporal. Elige una propia para continuar.')).toBeNull();
  });

  test('inside a company an unknown path goes to the start, replacing the entry', async () => {
    mount(backendFor({ memberships: [entry('a', 'Alfa')] }), '/no-existe');
    await frame();
    await waitFor(() => expect(where).toBe('/'));
  });

  test.each([
    ['/superadmin/empresas', 'a platform administrator sees the console on its own', true, 'Superadmin KAVIX'],
    ['/chat', 'a platform administrator elsewhere sees the no-company page', true, 'Sin empresa'],
    ['/superadmin', 'anyone else sees the no-company page', false, 'Sin empresa'],
  ])('without a company at %s: %s', async (path, _name, admin, heading) => {
    mount(backendFor({ memberships: [], admin }), path);
    await screen.findByRole('heading', { name: heading });
    expect(screen.queryByRole('navigation', { name: 'Navegación principal' })).toBeNull();
  });

  test('the appearance stored in the profile wins over the one of this machine', async () => {
    localStorage.setItem('kavix-appearance', 'light');
    mount(backendFor({ memberships: [entry('a', 'Alfa')], profile: { appearance: 'dark' } }));
    await frame();
    await waitFor(() => expect(document.documentElement.getAttribute('data-theme')).toBe('dark'));
    expect(localStorage.getItem('kavix-appearance')).toBe('dark');
  });
});

describe('the company frame', () => {
  test.each([
    ['a plain member', 'worker', [], false, ['Organización', 'Mi perfil']],
    [
      'a member who manages people',
      'worker',
      ['members.manage'],
      false,
      ['Organización', 'Administración', 'Mi perfil'],
    ],
    [
      'an owner who is a platform administrator',
      'owner',
      [],
      true,
      ['Organización', 'Administración', 'Mi perfil', 'Superadmin KAVIX'],
    ],
  ])('the more menu of %s', async (_name, roleKey, rolePerms, admin, entries) => {
    mount(backendFor({ memberships: [entry('a', 'Alfa', roleKey)], rolePerms, admin }));
    await frame();
    await waitFor(() => expect(rightsReady).toBe(true));
    fireEvent.click(screen.getByRole('button', { name: /Más/ }));
    const menu = await screen.findByRole('dialog', { name: 'Más' });
    expect(
      within(menu)
        .getAllByRole('button')
        .map((b) => b.textContent),
    ).toEqual(entries);
  });

  test.each([
    ['with its reason', 'Pago pendiente', 'Pago pendiente'],
    ['without a reason', null, 'Contacta con el soporte de KAVIX para más información.'],
  ])('a suspended company shows its notice %s, and the rail stays', async (_name, reason, text) => {
    mount(
      backendFor({ memberships: [entry('a', 'Alfa', 'worker', { status: 'suspended', suspended_reason: reason })] }),
      '/chat',
    );
    await screen.findByRole('heading', { name: 'Esta empresa está suspendida' });
    expect(screen.getByText(text)).toBeInTheDocument();
    expect(screen.queryByTestId('placeholder')).toBeNull();
    expect(screen.getByRole('navigation', { name: 'Navegación principal' })).toBeInTheDocument();
  });

  test.each([
    ['a platform administrator reaches the console', true, '/superadmin/empresas', false],
    ['anyone else sees the notice there too', false, '/superadmin/empresas', true],
    ['a platform administrator sees the notice elsewhere', true, '/chat', true],
  ])('inside a suspended company %s', async (_name, admin, path, notice) => {
    mount(backendFor({ admin, memberships: [entry('a', 'Alfa', 'worker', { status: 'suspended' })] }), path);
    await frame();
    await waitFor(() => expect(!!screen.queryByRole('heading', { name: 'Esta empresa está suspendida' })).toBe(notice));
    expect(!!screen.queryByRole('heading', { name: 'Superadmin KAVIX' })).toBe(!notice);
  });

  test('the modifier with a digit goes to that rail entry; a plain digit does nothing', async () => {
    mount(backendFor({ memberships: [entry('a', 'Alfa')] }));
    await frame();
    fireEvent.keyDown(window, { key: '3' });
    expect(where).toBe('/');
    fireEvent.keyDown(window, { key: '3', ctrlKey: true });
    await waitFor(() => expect(where).toBe('/equipos'));
    fireEvent.keyDown(window, { key: '6', ctrlKey: true });
    await waitFor(() => expect(where).toBe('/archivos'));
  });

  test('a bracket typed with AltGr, which arrives as Control with Alt, is left to the page', async () => {
    mount(backendFor({ memberships: [entry('a', 'Alfa')] }), '/chat');
    await frame();
    const typed = new KeyboardEvent('keydown', { key: '[', ctrlKey: true, altKey: true, cancelable: true });
    window.dispatchEvent(typed);
    expect(typed.defaultPrevented).toBe(false);
    const shortcut = new KeyboardEvent('keydown', { key: '[', ctrlKey: true, cancelable: true });
    window.dispatchEvent(shortcut);
    expect(shortcut.defaultPrevented).toBe(true);
  });

  test('the user menu lists the companies by name, marks the suspended one, and switches', async () => {
    const backend = backendFor({
      memberships: [entry('z', 'Zeta'), entry('a', 'Alfa'), entry('s', 'Sur', 'worker', { status: 'suspended' })],
    });
    mount(backend, '/chat');
    await frame();
    fireEvent.click(screen.getByRole('button', { name: 'Menú de usuario' }));
    const menu = await screen.findByRole('dialog', { name: 'Menú de usuario' });
    const companies = within(menu)
      .getAllByRole('button')
      .map((b) => b.textContent ?? '')
      .filter((t) => /Alfa|Sur|Zeta/.test(t));
    expect(companies).toEqual(['Alfa', 'Sur (suspendida)', 'Zeta']);
    fireEvent.click(within(menu).getByRole('button', { name: /Zeta/ }));
    await waitFor(() => expect(where).toBe('/'));
    expect(screen.queryByRole('dialog', { name: 'Menú de usuario' })).toBeNull();
    await waitFor(() =>
      expect(backend.queries).toContainEqual(
        expect.objectContaining({
          table: 'profiles',
          op: 'update',
          values: { last_org_id: 'z' },
        }),
      ),
    );
  });

  test('choosing a presence writes it and reloads the profile; the menu stays open', async () => {
    const world: World = { memberships: [entry('a', 'Alfa')], profile: { presence: 'available' } };
    const backend = backendFor(world);
    mount(backend);
    await frame();
    fireEvent.click(screen.getByRole('button', { name: 'Menú de usuario' }));
    const menu = await screen.findByRole('dialog', { name: 'Menú de usuario' });
    expect(within(menu).getByTestId('presence-header')).toHaveTextContent('Disponible');
    expect(within(menu).queryByText('Estado')).toBeNull();
    expect(
      within(menu)
        .getAllByText(/^(Apariencia|Empresas)$/)
        .map((e) => e.textContent),
    ).toEqual(['Apariencia', 'Empresas']);
    world.profile = { presence: 'busy' };
    fireEvent.click(within(menu).getByRole('button', { name: 'Ocupado' }));
    await waitFor(() =>
      expect(within(menu).getByRole('button', { name: 'Ocupado' })).toHaveAttribute('aria-pressed', 'true'),
    );
    expect(backend.queries).toContainEqual(
      expect.objectContaining({ table: 'profiles', op: 'update', values: { presence: 'busy' }, filters: { id: 'u1' } }),
    );
    expect(screen.getByRole('dialog', { name: 'Menú de usuario' })).toBeInTheDocument();
  });

  test('signing out from the user menu ends this session and shows the sign-in page', async () => {
    const backend = backendFor({ memberships: [entry('a', 'Alfa')] });
    mount(backend);
    await frame();
    fireEvent.click(screen.getByRole('button', { name: 'Menú de usuario' }));
    fireEvent.click(await screen.findByRole('button', { name: 'Cerrar sesión' }));
    await screen.findByRole('heading', { name: 'Inicia sesión' });
    expect(backend.signOuts).toEqual(['local']);
  });

  test('help lists the shortcuts with the modifier joined to the key', async () => {
    mount(backendFor({ memberships: [entry('a', 'Alfa')] }));
    await frame();
    fireEvent.click(screen.getByRole('button', { name: 'Ayuda' }));
    const dialog = await screen.findByRole('dialog', { name: 'Ayuda y atajos de teclado' });
    expect(within(dialog).getByText('CtrlK')).toBeInTheDocument();
    expect(within(dialog).getByText('Ctrl[  /  Ctrl]', { normalizer: (t) => t })).toBeInTheDocument();
    fireEvent.click(within(dialog).getByRole('button', { name: 'Entendido' }));
    await waitFor(() => expect(screen.queryByRole('dialog', { name: 'Ayuda y atajos de teclado' })).toBeNull());
  });

  test('moving inside a section keeps its screen; moving to another section mounts a fresh one', async () => {
    mount(backendFor({ memberships: [entry('a', 'Alfa')] }), '/chat/1');
    await frame();
    const chat = screen.getByTestId('placeholder');
    fireEvent.keyDown(window, { key: '2', ctrlKey: true });
    await waitFor(() => expect(where).toBe('/chat'));
    expect(screen.getByTestId('placeholder')).toBe(chat);
    fireEvent.keyDown(window, { key: '6', ctrlKey: true });
    await waitFor(() => expect(where).toBe('/archivos'));
    expect(screen.getByTestId('placeholder')).not.toBe(chat);
  });

  test('choosing an appearance applies it at once and stores it in the profile', async () => {
    const backend = backendFor({ memberships: [entry('a', 'Alfa')], profile: { appearance: 'light' } });
    mount(backend);
    await frame();
    fireEvent.click(screen.getByRole('button', { name: 'Menú de usuario' }));
    const menu = await screen.findByRole('dialog', { name: 'Menú de usuario' });
    fireEvent.click(within(menu).getByRole('button', { name: 'Oscuro' }));
    expect(document.documentElement.getAttribute('data-theme')).toBe('dark');
    await waitFor(() =>
      expect(backend.queries).toContainEqual(
        expect.objectContaining({
          table: 'profiles',
          op: 'update',
          values: { appearance: 'dark' },
          filters: { id: 'u1' },
        }),
      ),
    );
  });
});

describe('NavItem', () => {
  test.each([
    [150, '99+'],
    [7, '7'],
    [0, null],
  ])('with %i unread shows %s', (count, text) => {
    render(
      <MemoryRouter initialEntries={['/chat/x']}>
        <NavItem path="/chat" label="Chat" icon={MessageSquare} badge={count} />
      </MemoryRouter>,
    );
    const link = screen.getByRole('link', { name: /Chat/ });
    expect(link).toHaveAttribute('aria-current', 'page');
    if (text) expect(within(link).getByTestId('nav-badge')).toHaveTextContent(text);
    else expect(within(link).queryByTestId('nav-badge')).toBeNull();
  });
});
