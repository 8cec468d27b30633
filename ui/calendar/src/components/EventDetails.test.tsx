// The event details inside the company frame, against the foundation's fake client: the guest
// panel of the linked meeting (the meetings subsystem's, given through the section table) is for
// its administrators while the meeting is open.
import { render, screen, waitFor } from '@testing-library/react';
import { MemoryRouter } from 'react-router-dom';
import { describe, expect, it } from 'vitest';
import { AppGate } from '@ui/frame/src/gate/AppGate';
import { PLACEHOLDER_SECTIONS, SectionsProvider, withRoutes } from '@ui/frame/src/sections';
import { SessionProvider } from '@ui/frame/src/session/SessionProvider';
import { FakeBackend, sessionFor, type Query } from '@ui/foundation/src/testing/fakeBackend';
import { eventRow } from '../testing/events';
import { EventDetails } from './EventDetails';

const company = {
  id: 'm-a',
  user_id: 'u1',
  org_id: 'a',
  role_id: 'r-a',
  status: 'active',
  org: { id: 'a', trade_name: 'Alfa', slug: 'alfa', status: 'active', suspended_reason: null },
  role: { id: 'r-a', org_id: 'a', key: 'worker', name: 'worker', rank: 10 },
};

function mount(status: string, admin: boolean) {
  const backend = new FakeBackend(
    (q: Query) => {
      if (q.table === 'profiles') return { data: { id: 'u1', full_name: 'Ana Pérez', email: 'ana@x.test' } };
      if (q.table === 'memberships') return { data: [company] };
      if (q.table === 'meetings') return { data: { status, invite_code: '0123456789abcdef0123' } };
      if (q.table === 'meeting_guest_links') return { data: null };
      if (q.table === 'meeting_admin_room') return admin ? { data: null } : { error: { message: 'No administras.' } };
      return { data: [] };
    },
    sessionFor('u1', 'ana@x.test'),
  );
  const event = eventRow({ title: 'Revisión', meeting_id: 'mt1', created_by: 'u1' });
  const occurrence = {
    key: 'e1',
    event,
    start: Date.parse(event.starts_at),
    end: Date.parse(event.ends_at),
    recurring: false,
  };
  const none = () => {};
  const sections = {
    ...PLACEHOLDER_SECTIONS,
    MeetingGuestPanel: ({ meetingId, title }: { meetingId: string; title: string }) => (
      <p>
        Invitados de {meetingId}: {title}
      </p>
    ),
    companyRoutes: withRoutes([
      { path: '/detalle', element: <EventDetails occurrence={occurrence} close={none} edit={none} changed={none} /> },
    ]),
  };
  render(
    <SessionProvider client={backend.client}>
      <SectionsProvider sections={sections}>
        <MemoryRouter initialEntries={['/detalle']}>
          <AppGate />
        </MemoryRouter>
      </SectionsProvider>
    </SessionProvider>,
  );
  return backend;
}

describe('EventDetails and the meeting guests', () => {
  it.each([
    ['scheduled', 'Unirse'],
    ['live', 'Unirse'],
  ])('an administrator of a %s meeting sees the guest panel', async (status, loaded) => {
    mount(status, true);
    await screen.findByRole('button', { name: loaded });
    expect(await screen.findByText('Invitar participantes externos')).toBeInTheDocument();
    expect(await screen.findByText('Invitados de mt1: Revisión')).toBeInTheDocument();
  });

  it.each([
    ['an administrator of a cancelled meeting', 'cancelled', true, /\(cancelada\)/],
    ['a member who does not administer it', 'scheduled', false, 'Unirse'],
  ])('%s does not see it', async (_who, status, admin, loaded) => {
    const backend = mount(status, admin);
    if (typeof loaded === 'string') await screen.findByRole('button', { name: loaded });
    else await screen.findByText(loaded);
    await waitFor(() => expect(backend.queries.some((q) => q.table === 'meeting_admin_room')).toBe(true));
    expect(screen.queryByText('Invitar participantes externos')).toBeNull();
    expect(screen.queryByText(/Invitados de/)).toBeNull();
  });
});
