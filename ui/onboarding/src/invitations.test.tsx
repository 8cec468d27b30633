import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import { beforeEach, describe, expect, test, vi } from 'vitest';
import { FakeBackend, type Answer, type Query } from '@ui/foundation/src/testing/fakeBackend';
import { Profiler, type ReactNode } from 'react';
import { BackendProvider } from '@ui/foundation/src/backend/BackendProvider';
import { fakeFeedback } from '@ui/foundation/src/testing/fakeFeedback';
import { JoinByInvitation } from './JoinByInvitation';
import { greeting } from './NoCompanyPage';
import { PendingInvitations } from './PendingInvitations';

let backend: FakeBackend;
let answer: (q: Query) => Answer;
let feedback: ReturnType<typeof fakeFeedback>;
beforeEach(() => {
  answer = () => ({ data: [] });
  backend = new FakeBackend((q) => answer(q));
  feedback = fakeFeedback();
});

// The component with the fake client and the recorded toasts.
function mount(ui: ReactNode) {
  return render(
    <BackendProvider client={backend.client}>
      <feedback.Provider>{ui}</feedback.Provider>
    </BackendProvider>,
  );
}

describe('PendingInvitations', () => {
  test.each([
    ['an empty list', { data: [] }],
    ['a failed load', { error: { message: 'Failed to fetch' } }],
  ])('shows nothing for %s', async (_name, reply) => {
    answer = () => reply;
    // The commit after the first one is the answer taken in: what it shows is what stays.
    const commits: string[] = [];
    const { container } = mount(
      <Profiler id="pending" onRender={(_id, phase) => commits.push(phase)}>
        <PendingInvitations onAccepted={() => {}} />
      </Profiler>,
    );
    await waitFor(() => expect(commits).toEqual(['mount', 'update']));
    expect(backend.queries).toHaveLength(1);
    expect(container).toBeEmptyDOMElement();
  });

  test('lists each invitation and joins with its id; a refusal is a danger toast', async () => {
    const { toast } = feedback;
    answer = (q) =>
      q.table === 'my_pending_invitations'
        ? {
            data: [
              { id: 'i1', org_name: 'Andes SpA', role_name: 'Colaborador', invited_by_name: 'Ana' },
              { id: 'i2', org_name: 'Bosque Ltda', role_name: 'Invitado', invited_by_name: null },
            ],
          }
        : q.values && (q.values as { p_invitation: string }).p_invitation === 'i1'
          ? { data: 'org-andes' }
          : { error: { message: 'La invitación expiró. Pide una nueva a quien te invitó.' } };
    const onAccepted = vi.fn();
    mount(<PendingInvitations onAccepted={onAccepted} />);
    await screen.findByText('Invitaciones pendientes');
    expect(screen.getByText('Como Colaborador · invitado por Ana')).toBeInTheDocument();
    expect(screen.getByText('Como Invitado')).toBeInTheDocument();
    const [first, second] = screen.getAllByRole('button', { name: 'Unirme' });
    fireEvent.click(second!);
    await waitFor(() =>
      expect(toast).toHaveBeenCalledWith('La invitación expiró. Pide una nueva a quien te invitó.', 'danger'),
    );
    expect(onAccepted).not.toHaveBeenCalled();
    fireEvent.click(first!);
    await waitFor(() => expect(onAccepted).toHaveBeenCalledWith('org-andes'));
    expect(backend.queries.filter((q) => q.table === 'accept_invitation').map((q) => q.values)).toEqual([
      { p_invitation: 'i2' },
      { p_invitation: 'i1' },
    ]);
  });
});

describe('JoinByInvitation', () => {
  test.each([
    ['a full link sends only the token', '  kavix://invite?token=tok123  ', 'tok123'],
    ['a bare token is sent unchanged', 'tok456', 'tok456'],
  ])('%s', async (_name, text, token) => {
    answer = () => ({ data: 'org-1' });
    const onAccepted = vi.fn();
    mount(<JoinByInvitation onAccepted={onAccepted} />);
    const button = screen.getByRole('button', { name: 'Unirme con invitación' });
    expect(button).toBeDisabled();
    fireEvent.change(screen.getByLabelText('Código o enlace de invitación'), { target: { value: text } });
    fireEvent.click(button);
    await waitFor(() => expect(onAccepted).toHaveBeenCalledWith('org-1'));
    expect(backend.queries[0]).toMatchObject({ table: 'accept_invitation', values: { p_token: token } });
  });

  test('a refusal shows in the alert above the field', async () => {
    answer = () => ({ error: { message: 'Esta invitación es para otro correo.' } });
    mount(<JoinByInvitation onAccepted={() => {}} />);
    fireEvent.change(screen.getByLabelText('Código o enlace de invitación'), { target: { value: 'x' } });
    fireEvent.click(screen.getByRole('button', { name: 'Unirme con invitación' }));
    expect(await screen.findByRole('alert')).toHaveTextContent('Esta invitación es para otro correo.');
  });
});

test.each([
  ['Beatriz Soto Paredes', 'Hola, Beatriz 👋'],
  ['  Ana  ', 'Hola, Ana 👋'],
  ['', 'Hola 👋'],
  [null, 'Hola 👋'],
])('greeting for %s', (name, text) => {
  expect(greeting(name)).toBe(text);
});
