import { render, screen, waitFor } from '@testing-library/react';
import { MemoryRouter } from 'react-router-dom';
import { describe, expect, test } from 'vitest';
import { BackendProvider } from '@ui/foundation/src/backend/BackendProvider';
import { AppGate } from '@ui/frame/src/gate/AppGate';
import { SectionsProvider } from '@ui/frame/src/sections';
import { SessionProvider } from '@ui/frame/src/session/SessionProvider';
import { FakeBackend, sessionFor, type Answer, type Query } from '@ui/foundation/src/testing/fakeBackend';
import { sections } from './sections';

function backendWith(memberships: unknown[], platformAdmin = false) {
  const respond = (q: Query): Answer => {
    switch (q.table) {
      case 'platform_admins':
        return { data: platformAdmin ? { user_id: 'u1' } : null };
      case 'profiles':
        return { data: { id: 'u1', full_name: 'Ana Pérez', email: 'ana@x.test' } };
      case 'memberships':
        return { data: memberships };
      default:
        return { data: null };
    }
  };
  const backend = new FakeBackend(respond, sessionFor('u1', 'ana@x.test'));
  return backend;
}

const alfa = {
  id: 'm-a',
  user_id: 'u1',
  org_id: 'a',
  role_id: 'r-a',
  status: 'active',
  org: { id: 'a', trade_name: 'Alfa', slug: 'alfa', status: 'active', suspended_reason: null },
  role: { id: 'r-a', org_id: 'a', key: 'worker', name: 'worker', rank: 10 },
};

function mount(backend: FakeBackend, path: string) {
  render(
    <SessionProvider client={backend.client}>
      <SectionsProvider sections={sections}>
        <MemoryRouter initialEntries={[path]}>
          <AppGate />
        </MemoryRouter>
      </SectionsProvider>
    </SessionProvider>,
  );
}

describe('the subsystems in the frame', () => {
  test('a user without a company gets the onboarding page', async () => {
    mount(backendWith([]), '/chat');
    expect(await screen.findByRole('heading', { name: 'Hola, Ana 👋' })).toBeInTheDocument();
  });

  test.each([
    ['/perfil', 'Mi perfil'],
    ['/empresas/nueva', 'Registrar una empresa'],
  ])('inside a company %s is the onboarding screen %s', async (path, heading) => {
    mount(backendWith([alfa]), path);
    expect(await screen.findByRole('heading', { name: heading, level: 1 })).toBeInTheDocument();
    expect(screen.queryByTestId('placeholder')).toBeNull();
  });

  test('inside a company the notifications and the people of the company are open, and the bell is in the title bar', async () => {
    const backend = backendWith([alfa]);
    mount(backend, '/perfil');
    expect(await screen.findByRole('button', { name: 'Notificaciones' })).toBeInTheDocument();
    await waitFor(() =>
      expect(backend.channels.map((c) => c.topic).sort()).toEqual(
        expect.arrayContaining(['notif:u1:a', 'org:a', 'people:a']),
      ),
    );
  });

  test('the calendar is the screen of /calendario, and the reminder scheduler runs in the company', async () => {
    const backend = backendWith([alfa]);
    mount(backend, '/calendario');
    expect(await screen.findByTestId('calendar-page')).toBeInTheDocument();
    expect(screen.queryByTestId('placeholder')).toBeNull();
    await waitFor(() =>
      expect(backend.channels.map((c) => c.topic)).toEqual(
        expect.arrayContaining([
          expect.stringMatching(/^reminders:u1:a:\d+$/),
          expect.stringMatching(/^calendar:a:u1:\d+$/),
        ]),
      ),
    );
  });

  test('inside a company the chat is its own screen and the rail badge reads the unread count', async () => {
    const backend = backendWith([alfa]);
    mount(backend, '/chat');
    expect(await screen.findByText('Elige una conversación')).toBeInTheDocument();
    expect(screen.queryByTestId('placeholder')).toBeNull();
    await waitFor(() =>
      expect(backend.channels.map((c) => c.topic)).toEqual(expect.arrayContaining(['convlist:a', 'unread:a'])),
    );
    expect(backend.queries.filter((q) => q.table === 'my_conversations').map((q) => q.values)).toContainEqual({
      p_org: 'a',
    });
  });

  test.each([
    ['/reuniones', 'Unirse con código'],
    ['/reuniones/m-1', 'La reunión no existe o no tienes acceso.'],
  ])('inside a company %s is a meetings screen (%s)', async (path, text) => {
    const backend = backendWith([alfa]);
    mount(backend, path);
    expect(await screen.findByText(text)).toBeInTheDocument();
    expect(screen.queryByTestId('placeholder')).toBeNull();
  });

  test("inside a company a meeting's room is its own screen, not the meeting's detail", async () => {
    const backend = backendWith([alfa]);
    mount(backend, '/reuniones/m-1/sala');
    expect(
      await screen.findByText('La reunión no existe o no tienes acceso.', {}, { timeout: 10_000 }),
    ).toBeInTheDocument();
    expect(backend.queries.filter((q) => q.table === 'meetings').map((q) => q.filters)).toEqual([
      { id: 'm-1', org_id: 'a' },
    ]);
    expect(backend.queries.some((q) => q.table === 'meeting_participants' || q.table === 'meeting_admin_room')).toBe(
      false,
    );
  });

  test('a platform administrator without a company gets the standalone console, loaded on demand', async () => {
    mount(backendWith([], true), '/superadmin');
    expect(
      await screen.findByRole('navigation', { name: 'Secciones de plataforma' }, { timeout: 10_000 }),
    ).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Crear o unirme a una empresa' })).toBeInTheDocument();
    await waitFor(() =>
      expect(screen.getByRole('link', { name: 'Resumen' }).getAttribute('aria-current')).toBe('page'),
    );
  });

  test('inside a company, a member who is not a platform administrator finds the console closed', async () => {
    mount(backendWith([alfa]), '/superadmin');
    expect(await screen.findByText('Acceso restringido', {}, { timeout: 10_000 })).toBeInTheDocument();
    expect(screen.getByText('Esta sección es sólo para el equipo de KAVIX.')).toBeInTheDocument();
  });

  test("the calendar's guest slot is the meetings' guest panel, which listens to the meeting's guests", async () => {
    const backend = backendWith([alfa]);
    const { MeetingGuestPanel } = sections;
    render(
      <BackendProvider client={backend.client}>
        <MeetingGuestPanel meetingId="mt1" title="Revisión" />
      </BackendProvider>,
    );
    expect(await screen.findByText('Generar enlace para invitados')).toBeInTheDocument();
    expect(backend.channels.filter((c) => c.topic.startsWith('guests:mt1:'))).toHaveLength(1);
  });
});

describe('home in the frame', () => {
  test('the start of a company is the dashboard, and Control+K opens the search palette over it', async () => {
    mount(backendWith([alfa]), '/');
    expect(await screen.findByTestId('home-page')).toBeInTheDocument();
    expect(screen.queryByTestId('placeholder')).toBeNull();
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'k', ctrlKey: true }));
    expect(await screen.findByRole('dialog', { name: 'Buscar' })).toBeInTheDocument();
  });
});
