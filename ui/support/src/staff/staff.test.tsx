// The staff desk as the platform console mounts it (at `soporte/*`, without a session's company),
// against the foundation's fake client.
import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { MemoryRouter, Route, Routes, useLocation } from 'react-router-dom';
import { describe, expect, it } from 'vitest';
import { BackendProvider } from '@ui/foundation/src/backend/BackendProvider';
import { FakeClient, type FakeAnswer, type FakeQuery } from '@ui/foundation/src/testing/fakeClient';
import { fakeFeedback } from '@ui/foundation/src/testing/fakeFeedback';
import { StaffSupportDesk } from '../index';
import type { StaffMessage, StaffTicket, TicketStatus } from '../types';

const ticket = (over: Partial<StaffTicket> = {}): StaffTicket => ({
  id: 't1',
  subject: 'No puedo subir archivos',
  status: 'open',
  priority: 'normal',
  created_by: 'u1',
  created_at: '2026-03-10T12:00:00.000Z',
  updated_at: '2026-03-10T12:00:00.000Z',
  org: { trade_name: 'Alfa' },
  ...over,
});

const message = (over: Partial<StaffMessage> = {}): StaffMessage => ({
  id: 'm1',
  author_id: 'u1',
  is_staff: false,
  body: 'Sale un error.',
  created_at: '2026-03-10T12:00:00.000Z',
  author: { full_name: 'Ana Pérez' },
  ...over,
});

function Where() {
  return <p data-testid="where">{useLocation().pathname}</p>;
}

function mount(path: string, respond: (q: FakeQuery) => FakeAnswer) {
  const fake = new FakeClient(respond);
  const feedback = fakeFeedback();
  render(
    <BackendProvider client={fake.client}>
      <feedback.Provider>
        <MemoryRouter initialEntries={[path]}>
          <Routes>
            <Route path="/superadmin/soporte/*" element={<StaffSupportDesk />} />
          </Routes>
          <Where />
        </MemoryRouter>
      </feedback.Provider>
    </BackendProvider>,
  );
  return { fake, ...feedback };
}

const topicOf = (fake: FakeClient, word: string) =>
  fake.channels.find((c) => c.topic.split(':')[0] === word && !c.removed)!.topic;

describe('PlatformSupportInbox', () => {
  it('lists pending requests by default, all of them with "Todas", and reloads on any change', async () => {
    let rows = [ticket({ org: null, priority: 'urgent' })];
    const { fake } = mount('/superadmin/soporte', (q) => (q.table === 'support_tickets' ? { data: rows } : {}));
    const row = await screen.findByTestId('support-ticket-row');
    expect(within(row).getByText(/^— · prioridad urgente · hace /)).toBeInTheDocument();
    const reads = () => fake.queries.filter((q) => q.table === 'support_tickets');
    expect(reads()[0]).toMatchObject({
      columns: 'id,subject,status,priority,created_at,updated_at,created_by,org:organizations(trade_name)',
      filters: { 'status in': ['open', 'in_progress'] },
    });

    fireEvent.change(screen.getByLabelText('Filtro'), { target: { value: 'all' } });
    await waitFor(() => expect(reads()).toHaveLength(2));
    expect(reads()[1]!.filters).toEqual({});

    rows = [ticket({ id: 't2', subject: 'Factura duplicada' }), ...rows];
    act(() => fake.change(topicOf(fake, 'platform-support'), 'INSERT', 'support_tickets', {}));
    fireEvent.click(await screen.findByText('Factura duplicada'));
    expect(screen.getByTestId('where')).toHaveTextContent('/superadmin/soporte/t2');
  });

  it('shows the empty state with either filter', async () => {
    mount('/superadmin/soporte', () => ({ data: [] }));
    expect(await screen.findByText('No hay solicitudes pendientes')).toBeInTheDocument();
    fireEvent.change(screen.getByLabelText('Filtro'), { target: { value: 'all' } });
    expect(await screen.findByText('No hay solicitudes pendientes')).toBeInTheDocument();
  });
});

describe('PlatformTicketThread', () => {
  function thread(state: { ticket: StaffTicket | null; messages: StaffMessage[] }, rpc?: (q: FakeQuery) => FakeAnswer) {
    return mount('/superadmin/soporte/t1', (q) => {
      if (q.table === 'support_tickets') return { data: state.ticket };
      if (q.table === 'support_messages') return { data: state.messages };
      return rpc?.(q) ?? { data: null };
    });
  }

  it("names the writers from the staff's side and shows new messages of its channel at once", async () => {
    const state = {
      ticket: ticket({ priority: 'high', org: null }),
      messages: [message(), message({ id: 'm2', author: null })],
    };
    const { fake } = thread(state);
    await screen.findByText('No puedo subir archivos');
    expect(screen.getByText(/^· prioridad alta · abierta el 10 mar 2026 \d\d:00$/)).toBeInTheDocument();
    const columns = fake.queries.find((q) => q.table === 'support_messages')!.columns;
    expect(columns).toBe(
      'id,author_id,is_staff,body,created_at,author:profiles!support_messages_author_pfk(full_name)',
    );
    const writers = () => screen.getAllByTestId('support-message').map((li) => li.textContent?.split(' · ')[0]);
    expect(writers()).toEqual(['Ana Pérez', 'Usuario']);

    state.messages = [...state.messages, message({ id: 'm3', is_staff: true, author: { full_name: 'Luis' } })];
    act(() => fake.change(topicOf(fake, 'staff-ticket'), 'INSERT', 'support_messages', {}));
    await waitFor(() => expect(writers()).toEqual(['Ana Pérez', 'Usuario', 'Soporte KAVIX (Luis)']));
  });

  it('closing hides the reply box and "Abierta" brings it back; a refused change is a danger toast', async () => {
    const state = { ticket: ticket(), messages: [message()] };
    let refuse = false;
    const { fake, toast } = thread(state, (q) => {
      if (refuse) return { error: { message: 'La solicitud no existe o no tienes acceso.', code: '42501' } };
      state.ticket = ticket({ status: (q.values as { p_status: TicketStatus }).p_status });
      return { data: null };
    });
    const select = (await screen.findByLabelText('Estado')) as HTMLSelectElement;
    expect(screen.getByLabelText('Respuesta')).toBeInTheDocument();
    fireEvent.change(select, { target: { value: 'closed' } });
    await waitFor(() => expect(screen.queryByLabelText('Respuesta')).toBeNull());
    fireEvent.change(screen.getByLabelText('Estado'), { target: { value: 'open' } });
    expect(await screen.findByLabelText('Respuesta')).toBeInTheDocument();

    refuse = true;
    fireEvent.change(screen.getByLabelText('Estado'), { target: { value: 'resolved' } });
    await waitFor(() => expect(toast).toHaveBeenCalledWith('La solicitud no existe o no tienes acceso.', 'danger'));
    expect(fake.writes().map((q) => q.values)).toEqual([
      { p_ticket: 't1', p_status: 'closed' },
      { p_ticket: 't1', p_status: 'open' },
      { p_ticket: 't1', p_status: 'resolved' },
    ]);
  });

  it('replies once per press, keeps the text when refused and empties it once sent', async () => {
    const state = { ticket: ticket(), messages: [message()] };
    let refuse = true;
    const { fake, toast } = thread(state, () => (refuse ? { error: { message: 'Failed to fetch' } } : { data: null }));
    const box = (await screen.findByLabelText('Respuesta')) as HTMLTextAreaElement;
    const send = screen.getByRole('button', { name: 'Responder' });
    expect(send).toBeDisabled();
    fireEvent.change(box, { target: { value: ' Lo revisamos. ' } });
    fireEvent.click(send);
    await waitFor(() => expect(toast).toHaveBeenCalledTimes(1));
    expect(box.value).toBe(' Lo revisamos. ');

    refuse = false;
    fireEvent.click(send);
    fireEvent.click(send);
    await waitFor(() => expect(box.value).toBe(''));
    expect(fake.writes().map((q) => [q.table, q.values])).toEqual([
      ['reply_support_ticket', { p_ticket: 't1', p_body: 'Lo revisamos.' }],
      ['reply_support_ticket', { p_ticket: 't1', p_body: 'Lo revisamos.' }],
    ]);
  });

  it('shows "Solicitud no encontrada" for a request that does not come back', async () => {
    thread({ ticket: null, messages: [] });
    expect(await screen.findByText('Solicitud no encontrada')).toBeInTheDocument();
  });
});
