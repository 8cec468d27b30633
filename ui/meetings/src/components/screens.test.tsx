// The meetings pages inside the company frame, against the foundation's fake client.
import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { MemoryRouter, useLocation } from 'react-router-dom';
import { describe, expect, it } from 'vitest';
import { AppGate } from '@ui/frame/src/gate/AppGate';
import { PLACEHOLDER_SECTIONS, SectionsProvider, withRoutes } from '@ui/frame/src/sections';
import { SessionProvider } from '@ui/frame/src/session/SessionProvider';
import { FakeBackend, sessionFor, type Answer, type Query } from '@ui/foundation/src/testing/fakeBackend';
import { meetingsRoutes } from '../routes';
import type { Meeting } from '../types';
import { CODE_LENGTH_MESSAGE } from './JoinByCodeDialog';

const company = {
  id: 'm-a',
  user_id: 'u1',
  org_id: 'a',
  role_id: 'r-a',
  status: 'active',
  org: { id: 'a', trade_name: 'Alfa', slug: 'alfa', status: 'active', suspended_reason: null },
  role: { id: 'r-a', org_id: 'a', key: 'worker', name: 'worker', rank: 10 },
};

const meetingRow = (over: Partial<Meeting> = {}): Meeting & { event: null } => ({
  id: 'm1',
  org_id: 'a',
  title: 'Revisión semanal',
  description: null,
  status: 'scheduled',
  scheduled_start: null,
  scheduled_end: null,
  host_id: 'u2',
  invite_code: '0123456789abcdef0123',
  event_id: null,
  ended_at: null,
  event: null,
  ...over,
});

function Where() {
  const location = useLocation();
  return <p data-testid="where">{location.pathname}</p>;
}

const otherCompany = {
  ...company,
  id: 'm-b',
  org_id: 'b',
  org: { ...company.org, id: 'b', trade_name: 'Beta', slug: 'beta' },
  role: { ...company.role, id: 'r-b', org_id: 'b' },
};

function mount(path: string, answer: (q: Query) => Answer | undefined) {
  const backend = new FakeBackend(
    (q) => {
      if (q.table === 'profiles' && q.op === 'select')
        return { data: { id: 'u1', full_name: 'Ana Pérez', email: 'ana@x.test', last_org_id: 'a' } };
      if (q.table === 'memberships') return { data: [company, otherCompany] };
      return answer(q) ?? { data: null };
    },
    sessionFor('u1', 'ana@x.test'),
  );
  const sections = {
    ...PLACEHOLDER_SECTIONS,
    companyRoutes: withRoutes(meetingsRoutes, [{ path: '/reuniones/:id/sala', element: <Where /> }]),
  };
  render(
    <SessionProvider client={backend.client}>
      <SectionsProvider sections={sections}>
        <MemoryRouter initialEntries={[path]}>
          <AppGate />
        </MemoryRouter>
      </SectionsProvider>
    </SessionProvider>,
  );
  return backend;
}

describe('MeetingsList', () => {
  it('shows the upcoming and past tabs and reloads at once on a change of the company meetings', async () => {
    const soon = new Date(Date.now() + 3_600_000).toISOString();
    let rows = [
      meetingRow({ id: 'm1', scheduled_start: soon }),
      meetingRow({ id: 'm2', status: 'ended', title: 'Cierre' }),
    ];
    const backend = mount('/reuniones', (q) => (q.table === 'meetings' ? { data: rows } : undefined));
    expect(await screen.findByText('Revisión semanal')).toBeInTheDocument();
    expect(screen.queryByText('Cierre')).toBeNull();
    const list = backend.queries.find((q) => q.table === 'meetings')!;
    expect([list.columns, list.filters]).toEqual([
      '*, event:calendar_events!meetings_event_id_fkey(*)',
      { org_id: 'a' },
    ]);
    const channel = backend.channels.find((c) => c.topic.startsWith('meetings:a:'))!;
    expect(channel.bindings.map((b) => b.filter)).toEqual([
      { event: '*', schema: 'public', table: 'meetings', filter: 'org_id=eq.a' },
    ]);

    rows = [...rows, meetingRow({ id: 'm3', title: 'Nueva', status: 'live' })];
    act(() => channel.bindings[0]!.cb({ eventType: 'INSERT' }));
    expect(await screen.findByText('Nueva')).toBeInTheDocument();
    expect(screen.getByText(/^En curso ·/).className).toContain('text-danger');

    fireEvent.click(screen.getByRole('tab', { name: 'Anteriores' }));
    expect(await screen.findByText('Cierre')).toBeInTheDocument();
    expect(screen.queryByText('Nueva')).toBeNull();
  });

  it('shows the empty state of a tab when the load fails', async () => {
    mount('/reuniones', (q) => (q.table === 'meetings' ? { error: { message: 'falló' } } : undefined));
    expect(await screen.findByText('No hay reuniones próximas')).toBeInTheDocument();
  });
});

describe('JoinByCodeDialog', () => {
  const open = async (answer: (q: Query) => Answer | undefined = () => undefined) => {
    const backend = mount('/reuniones', (q) => (q.table === 'meetings' && !q.filters.id ? { data: [] } : answer(q)));
    fireEvent.click(await screen.findByText('Unirse con código'));
    return backend;
  };
  const type = (text: string) =>
    fireEvent.change(screen.getByPlaceholderText('Código o enlace kavix://reunion?codigo=…'), {
      target: { value: text },
    });

  it.each(['0123456789abcdef012', 'kavix://reunion?codigo=0123456789abcdef0123 hola'])(
    'refuses %j without calling the backend',
    async (text) => {
      const backend = await open();
      type(text);
      fireEvent.click(screen.getByText('Unirme'));
      expect(await screen.findByRole('alert')).toHaveTextContent(CODE_LENGTH_MESSAGE);
      expect(backend.queries.filter((q) => q.table === 'join_meeting_by_code')).toEqual([]);
    },
  );

  it.each([
    ['its own company', 'a', []],
    ["another of the user's companies", 'b', [{ last_org_id: 'b' }]],
  ])(
    'joins a pasted link in lower case and goes to the room; a meeting of %s opens there',
    async (_what, meetingOrg, switched) => {
      const backend = await open((q) => {
        if (q.table === 'join_meeting_by_code') return { data: 'm9' };
        if (q.table === 'meetings' && q.filters.id === 'm9') return { data: { org_id: meetingOrg } };
        return undefined;
      });
      type('  kavix://reunion?codigo=0123456789ABCDEF0123 ');
      fireEvent.keyDown(screen.getByPlaceholderText('Código o enlace kavix://reunion?codigo=…'), { key: 'Enter' });
      expect(await screen.findByTestId('where')).toHaveTextContent('/reuniones/m9/sala');
      expect(backend.queries.filter((q) => q.table === 'join_meeting_by_code').map((q) => q.values)).toEqual([
        { p_code: '0123456789abcdef0123' },
      ]);
      expect(backend.queries.filter((q) => q.table === 'profiles' && q.op === 'update').map((q) => q.values)).toEqual(
        switched,
      );
    },
  );

  it("shows the backend's refusal, and keeps the text when opened again", async () => {
    await open((q) =>
      q.table === 'join_meeting_by_code'
        ? { error: { message: 'No hay ninguna reunión con ese código en tus empresas.' } }
        : undefined,
    );
    type('0123456789abcdef0123');
    fireEvent.click(screen.getByText('Unirme'));
    expect(await screen.findByRole('alert')).toHaveTextContent(
      'No hay ninguna reunión con ese código en tus empresas.',
    );
    fireEvent.click(screen.getByText('Cancelar'));
    fireEvent.click(screen.getByText('Unirse con código'));
    expect(screen.getByPlaceholderText('Código o enlace kavix://reunion?codigo=…')).toHaveValue('0123456789abcdef0123');
  });
});

describe('MeetingDetail', () => {
  const detail = (admin: boolean, row: Meeting | null = meetingRow()) =>
    mount('/reuniones/m1', (q) => {
      if (q.table === 'meetings') return { data: row };
      if (q.table === 'meeting_participants')
        return {
          data: [
            { user_id: 'u2', role: 'host', invited: false, joined_at: null, left_at: null },
            { user_id: 'u1', role: 'participant', invited: true, joined_at: null, left_at: null },
          ],
        };
      if (q.table === 'meeting_admin_room')
        return admin ? { data: null } : { error: { message: 'No administras esta reunión.' } };
      return undefined;
    });

  it('for a member who does not administer it: the app link, no invitations, guests or host actions', async () => {
    const backend = detail(false);
    expect(await screen.findByText('kavix://reunion?codigo=0123456789abcdef0123')).toBeInTheDocument();
    expect(screen.getByText('Participantes (2)')).toBeInTheDocument();
    expect(screen.getByText('Usuario (tú)')).toBeInTheDocument();
    expect(screen.getByText('Anfitrión')).toBeInTheDocument();
    expect(screen.getByText('Invitado')).toBeInTheDocument();
    for (const text of ['Invitar', 'Invitar participantes externos', 'Cancelar reunión', 'Finalizar para todos'])
      expect(screen.queryByText(text)).toBeNull();
    const read = backend.queries.find((q) => q.table === 'meetings')!;
    expect(read.filters).toEqual({ id: 'm1', org_id: 'a' });
  });

  it('for an administrator: invitations, the guest panel and cancelling a scheduled meeting', async () => {
    detail(true);
    expect(await screen.findByText('Invitar participantes externos')).toBeInTheDocument();
    expect(
      screen.getByText('Enlace web de la reunión: se abre en el navegador, sin instalar nada'),
    ).toBeInTheDocument();
    expect(screen.getByText('Invitar')).toBeInTheDocument();
    expect(screen.getByText('Cancelar reunión')).toBeInTheDocument();
    await waitFor(() => expect(screen.getByText('Generar enlace para invitados')).toBeInTheDocument());
  });

  it('a meeting that did not come back is "La reunión no existe o no tienes acceso."', async () => {
    detail(true, null);
    expect(await screen.findByText('La reunión no existe o no tienes acceso.')).toBeInTheDocument();
  });
});
