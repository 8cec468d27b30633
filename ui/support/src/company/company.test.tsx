// The company's support pages inside the company frame, against the foundation's fake backend.
import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { MemoryRouter, useLocation } from 'react-router-dom';
import { describe, expect, it } from 'vitest';
import { AppGate } from '@ui/frame/src/gate/AppGate';
import { PLACEHOLDER_SECTIONS, SectionsProvider, withRoutes } from '@ui/frame/src/sections';
import { SessionProvider } from '@ui/frame/src/session/SessionProvider';
import { FeedbackProvider } from '@ui/foundation/src/feedback';
import { FakeBackend, sessionFor, type Answer, type Query } from '@ui/foundation/src/testing/fakeBackend';
import { supportRoutes } from '../routes';
import type { SupportMessage, SupportTicket } from '../types';

const company = {
  id: 'm-a',
  user_id: 'u1',
  org_id: 'a',
  role_id: 'r-a',
  status: 'active',
  org: { id: 'a', trade_name: 'Alfa', slug: 'alfa', status: 'active', suspended_reason: null },
  role: { id: 'r-a', org_id: 'a', key: 'worker', name: 'worker', rank: 10 },
};

const ticket = (over: Partial<SupportTicket> = {}): SupportTicket => ({
  id: 't1',
  org_id: 'a',
  subject: 'No puedo subir archivos',
  status: 'open',
  priority: 'high',
  created_by: 'u1',
  created_at: '2026-03-10T12:00:00.000Z',
  updated_at: '2026-03-10T12:00:00.000Z',
  ...over,
});

const message = (over: Partial<SupportMessage> = {}): SupportMessage => ({
  id: 'm1',
  ticket_id: 't1',
  author_id: 'u1',
  is_staff: false,
  body: 'Sale un error.',
  created_at: '2026-03-10T12:00:00.000Z',
  ...over,
});

function Where() {
  return <p data-testid="where">{useLocation().pathname}</p>;
}

function mount(path: string, answer: (q: Query) => Answer | undefined) {
  const backend = new FakeBackend(
    (q) => {
      if (q.table === 'profiles' && q.op === 'select')
        return { data: { id: 'u1', full_name: 'Ana Pérez', email: 'ana@x.test', last_org_id: 'a' } };
      if (q.table === 'memberships') return { data: [company] };
      return answer(q) ?? { data: null };
    },
    sessionFor('u1', 'ana@x.test'),
  );
  const sections = { ...PLACEHOLDER_SECTIONS, companyRoutes: withRoutes(supportRoutes) };
  render(
    <SessionProvider client={backend.client}>
      <FeedbackProvider>
        <SectionsProvider sections={sections}>
          <MemoryRouter initialEntries={[path]}>
            <AppGate />
            <Where />
          </MemoryRouter>
        </SectionsProvider>
      </FeedbackProvider>
    </SessionProvider>,
  );
  return backend;
}

const openChannel = (backend: FakeBackend, word: string) => {
  const ch = backend.channels.find((c) => c.topic.startsWith(`${word}:`) && !c.removed);
  if (!ch) throw new Error(`no open channel ${word}`);
  return ch;
};

// One row change of `table`, delivered to the listeners of that event on the open channel `word:...`.
function deliver(backend: FakeBackend, word: string, event: string, table: string) {
  for (const b of openChannel(backend, word).bindings)
    if (b.type === 'postgres_changes' && b.filter.table === table && [event, '*'].includes(b.filter.event!))
      b.cb({ eventType: event });
}

describe('SupportTicketList', () => {
  it("lists the company's requests and reloads on every change of them", async () => {
    let rows: SupportTicket[] = [];
    const backend = mount('/admin/soporte', (q) => (q.table === 'support_tickets' ? { data: rows } : undefined));
    expect(await screen.findByText('Aún no hay solicitudes')).toBeInTheDocument();
    const read = backend.queries.find((q) => q.table === 'support_tickets')!;
    expect([read.columns, read.filters]).toEqual(['*', { org_id: 'a' }]);
    expect(openChannel(backend, 'support').topic).toMatch(/^support:a:/);

    rows = [ticket({ created_by: null, priority: 'urgent' }), ticket({ id: 't2', subject: 'Otra', status: 'closed' })];
    act(() => deliver(backend, 'support', 'INSERT', 'support_tickets'));
    const first = (await screen.findAllByTestId('support-ticket-row'))[0]!;
    expect(within(first).getByText(/^— · prioridad urgente · actualizada hace /)).toBeInTheDocument();
    expect(within(first).getByTestId('ticket-status')).toHaveTextContent('Abierta');
    fireEvent.click(first);
    expect(screen.getByTestId('where')).toHaveTextContent('/admin/soporte/t1');
  });

  it.each([
    ['a subject of two characters', '  ab  ', 'Texto', 'Escribe un asunto (mínimo 3 caracteres).'],
    ['a body of blanks', 'Consulta', '   ', 'Describe tu solicitud.'],
  ])('refuses %s before sending', async (_case, subject, body, sentence) => {
    const backend = mount('/admin/soporte', () => ({ data: [] }));
    fireEvent.click(await screen.findByRole('button', { name: 'Nueva solicitud' }));
    fireEvent.change(screen.getByLabelText('Asunto'), { target: { value: subject } });
    fireEvent.change(screen.getByLabelText('Describe tu solicitud'), { target: { value: body } });
    fireEvent.click(screen.getByRole('button', { name: 'Enviar' }));
    expect(await screen.findByText(sentence)).toBeInTheDocument();
    expect(backend.queries.filter((q) => q.op === 'rpc')).toEqual([]);
  });

  it('sends the trimmed request and opens its thread; a refusal stays in the dialog', async () => {
    let refuse = true;
    const backend = mount('/admin/soporte', (q) => {
      if (q.table === 'create_support_ticket')
        return refuse ? { error: { message: 'No perteneces a esta empresa.', code: '42501' } } : { data: 't9' };
      if (q.table === 'support_tickets') return { data: q.filters.id ? ticket({ id: 't9' }) : [] };
      return { data: [] };
    });
    fireEvent.click(await screen.findByRole('button', { name: 'Nueva solicitud' }));
    fireEvent.change(screen.getByLabelText('Asunto'), { target: { value: '  Factura  ' } });
    fireEvent.change(screen.getByLabelText('Prioridad'), { target: { value: 'low' } });
    fireEvent.change(screen.getByLabelText('Describe tu solicitud'), { target: { value: ' Llegó dos veces.\n ' } });
    fireEvent.click(screen.getByRole('button', { name: 'Enviar' }));
    expect(await screen.findByText('No perteneces a esta empresa.')).toBeInTheDocument();
    expect(screen.getByTestId('where')).toHaveTextContent(/^\/admin\/soporte$/);

    refuse = false;
    fireEvent.click(screen.getByRole('button', { name: 'Enviar' }));
    await waitFor(() => expect(screen.getByTestId('where')).toHaveTextContent('/admin/soporte/t9'));
    expect(backend.queries.filter((q) => q.op === 'rpc').map((q) => q.values)).toEqual([
      { p_org: 'a', p_subject: 'Factura', p_body: 'Llegó dos veces.', p_priority: 'low' },
      { p_org: 'a', p_subject: 'Factura', p_body: 'Llegó dos veces.', p_priority: 'low' },
    ]);
    expect(await screen.findByText('Solicitud enviada al equipo de KAVIX')).toBeInTheDocument();
  });
});

describe('SupportTicketThread', () => {
  function thread(state: { ticket: SupportTicket | null; messages: SupportMessage[] }, extra?: (q: Query) => Answer) {
    return mount('/admin/soporte/t1', (q) => {
      if (q.table === 'support_tickets') return { data: state.ticket };
      if (q.table === 'support_messages') return { data: state.messages };
      return extra?.(q);
    });
  }

  it('shows the staff reply and status change that arrive on its channel at once', async () => {
    const state = { ticket: ticket(), messages: [message()] };
    const backend = thread(state);
    expect(await screen.findByText('Sale un error.')).toBeInTheDocument();
    expect(screen.getByText(/^Abierta el 10 mar 2026 \d\d:00 · prioridad alta$/)).toBeInTheDocument();

    state.messages = [...state.messages, message({ id: 'm2', author_id: 'staff', is_staff: true, body: 'Hola' })];
    act(() => deliver(backend, 'ticket', 'INSERT', 'support_messages'));
    const reply = await screen.findByText('Hola');
    expect(reply.closest('li')).toHaveTextContent(/^KSoporte KAVIX · /);

    state.ticket = ticket({ status: 'in_progress' });
    act(() => deliver(backend, 'ticket', 'UPDATE', 'support_tickets'));
    await waitFor(() => expect(screen.getByTestId('ticket-status')).toHaveTextContent('En curso'));
  });

  it('closing hides the reply box and offers "Reabrir"; a refused change is a danger toast', async () => {
    const state = { ticket: ticket(), messages: [message()] };
    let refuse = false;
    const backend = thread(state, (q) => {
      if (q.table !== 'set_support_status') return { data: null };
      if (refuse) return { error: { message: 'Solo puedes cerrar la solicitud o reabrirla.', code: '42501' } };
      state.ticket = ticket({ status: (q.values as { p_status: SupportTicket['status'] }).p_status });
      return { data: null };
    });
    fireEvent.click(await screen.findByRole('button', { name: 'Cerrar solicitud' }));
    expect(await screen.findByRole('button', { name: 'Reabrir' })).toBeInTheDocument();
    expect(screen.queryByLabelText('Respuesta')).toBeNull();

    refuse = true;
    fireEvent.click(screen.getByRole('button', { name: 'Reabrir' }));
    expect(await screen.findByText('Solo puedes cerrar la solicitud o reabrirla.')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Reabrir' })).toBeInTheDocument();
    expect(backend.queries.filter((q) => q.op === 'rpc').map((q) => q.values)).toEqual([
      { p_ticket: 't1', p_status: 'closed' },
      { p_ticket: 't1', p_status: 'open' },
    ]);
  });

  it('sends with Ctrl+Enter, keeps Enter as a line break, and keeps the text when the reply is refused', async () => {
    const state = { ticket: ticket(), messages: [message()] };
    let refuse = true;
    const backend = thread(state, (q) =>
      q.table === 'reply_support_ticket' && refuse
        ? { error: { message: 'La solicitud está cerrada. Reábrela para responder.', code: '55000' } }
        : { data: null },
    );
    const box = (await screen.findByLabelText('Respuesta')) as HTMLTextAreaElement;
    const send = screen.getByRole('button', { name: 'Enviar' });
    expect(send).toBeDisabled();
    fireEvent.change(box, { target: { value: '  Sigue igual  ' } });
    fireEvent.keyDown(box, { key: 'Enter' });
    expect(backend.queries.filter((q) => q.op === 'rpc')).toEqual([]);

    fireEvent.keyDown(box, { key: 'Enter', ctrlKey: true });
    expect(await screen.findByText('La solicitud está cerrada. Reábrela para responder.')).toBeInTheDocument();
    expect(box.value).toBe('  Sigue igual  ');

    refuse = false;
    fireEvent.click(send);
    await waitFor(() => expect(box.value).toBe(''));
    expect(backend.queries.filter((q) => q.op === 'rpc').map((q) => q.values)).toEqual([
      { p_ticket: 't1', p_body: 'Sigue igual' },
      { p_ticket: 't1', p_body: 'Sigue igual' },
    ]);
  });

  it('shows "Solicitud no disponible" for a request that does not come back', async () => {
    thread({ ticket: null, messages: [] });
    expect(await screen.findByText('Solicitud no disponible')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Volver' }));
    expect(screen.getByTestId('where')).toHaveTextContent(/^\/admin\/soporte$/);
  });
});
