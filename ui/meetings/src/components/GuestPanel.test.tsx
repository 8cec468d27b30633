import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { BackendProvider } from '@ui/foundation/src/backend/BackendProvider';
import { fakeFeedback } from '@ui/foundation/src/testing/fakeFeedback';
import { MeetingsFakeClient, type MeetQuery } from '../testing/fakeClient';
import type { GuestLink, MeetingGuest } from '../types';
import { GuestPanel } from './GuestPanel';

const NOW = Date.parse('2026-03-10T12:00:00.000Z');

const link: GuestLink = {
  id: 'l1',
  meeting_id: 'm1',
  token: 'tok',
  expires_at: '2026-03-11T00:00:00.000Z',
  revoked_at: null,
  require_approval: true,
  require_email: false,
  locked: false,
};

const guest = (id: string, over: Partial<MeetingGuest> = {}): MeetingGuest => ({
  id,
  meeting_id: 'm1',
  display_name: `Persona ${id}`,
  email: null,
  status: 'waiting',
  created_at: '2026-03-10T11:00:00.000Z',
  joined_at: null,
  last_seen_at: null,
  ...over,
});

function mount(state: { link: GuestLink | null; guests: MeetingGuest[] }, answer = true) {
  const fake = new MeetingsFakeClient((q: MeetQuery) => {
    if (q.table === 'meeting_guest_links') return { data: state.link };
    if (q.table === 'meeting_guests') return { data: state.guests };
    if (q.table === 'create_guest_link') return { data: { ...link, token: 'nuevo' } };
    return { data: null };
  });
  const feedback = fakeFeedback(answer);
  render(
    <BackendProvider client={fake.client}>
      <feedback.Provider>
        <GuestPanel meetingId="m1" title="Diaria" />
      </feedback.Provider>
    </BackendProvider>,
  );
  return { fake, ...feedback };
}

afterEach(() => {
  vi.useRealTimers();
});

describe('GuestPanel', () => {
  it('without a link or guests shows only the form, and sends the chosen expiry', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(NOW);
    const { fake, toast, confirm } = mount({ link: null, guests: [] });
    await screen.findByText('Generar enlace para invitados');
    expect(screen.queryByText(/^Sala de espera \(/)).toBeNull();
    expect(screen.queryByText('Invitados externos')).toBeNull();
    expect(screen.getByLabelText('Admitir a cada invitado (sala de espera)')).toBeChecked();
    expect(screen.getByLabelText('Pedir correo electrónico')).not.toBeChecked();

    for (const [choice, sent] of [
      ['default', null],
      ['168', '2026-03-17T12:00:00.000Z'],
    ] as const) {
      fireEvent.change(screen.getByLabelText('El enlace caduca'), { target: { value: choice } });
      fireEvent.click(screen.getByText('Generar enlace para invitados'));
      await waitFor(() => expect(fake.calls('rpc').at(-1)?.values).toMatchObject({ p_expires_at: sent }));
    }
    expect(fake.calls('rpc').map((q) => q.values)).toEqual([
      { p_meeting: 'm1', p_require_approval: true, p_require_email: false, p_expires_at: null },
      { p_meeting: 'm1', p_require_approval: true, p_require_email: false, p_expires_at: '2026-03-17T12:00:00.000Z' },
    ]);
    expect(confirm).not.toHaveBeenCalled();
    expect(toast).toHaveBeenLastCalledWith('Enlace para invitados listo');
  });

  it.each([
    [false, 0],
    [true, 1],
  ])('"Enlace nuevo" asks first; a confirmation %s sends %i request', async (yes, sent) => {
    const { fake, confirm } = mount({ link, guests: [] }, yes);
    fireEvent.click(await screen.findByText('Enlace nuevo'));
    await waitFor(() => expect(confirm).toHaveBeenCalledTimes(1));
    expect(confirm.mock.calls[0]![0]).toMatchObject({
      title: 'Generar un enlace nuevo',
      confirmLabel: 'Generar nuevo',
    });
    await waitFor(() => expect(fake.calls('rpc').filter((q) => q.table === 'create_guest_link')).toHaveLength(sent));
  });

  it("shows the link's rules and changes one rule at a time", async () => {
    const { fake } = mount({ link: { ...link, locked: true }, guests: [] });
    expect(await screen.findByTestId('guest-link')).toHaveTextContent('/join/#tok');
    expect(screen.getByLabelText('Bloquear nuevos ingresos')).toBeChecked();
    fireEvent.click(screen.getByLabelText('Pedir correo electrónico'));
    await waitFor(() =>
      expect(fake.calls('rpc')).toEqual([
        { table: 'update_guest_link', op: 'rpc', filters: {}, values: { p_link: 'l1', p_require_email: true } },
      ]),
    );
  });

  it('marks an admitted guest in the call while seen in the last 150 s', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(NOW);
    const seen = (ms: number) => new Date(NOW - ms).toISOString();
    mount({
      link,
      guests: [
        guest('a', { status: 'admitted', last_seen_at: seen(120_000), joined_at: '2026-03-10T11:50:00.000Z' }),
        guest('b', { status: 'admitted', last_seen_at: seen(180_000) }),
        guest('c', { status: 'rejected' }),
      ],
    });
    await screen.findByText('Invitados externos');
    const row = (id: string) => document.querySelector(`[data-guest="${id}"]`)!;
    expect(row('a')).toHaveTextContent('En la llamada ·');
    expect(row('a').querySelector('[data-in-call]')!.getAttribute('data-in-call')).toBe('true');
    expect(row('b')).toHaveTextContent('Admitido');
    expect(row('b').querySelector('[data-in-call]')!.getAttribute('data-in-call')).toBe('false');
    expect(row('c')).toHaveTextContent('Rechazado');
    expect(screen.getByLabelText('Expulsar a Persona a')).toHaveAttribute('title', 'Expulsar');
    expect(screen.queryByLabelText('Expulsar a Persona c')).toBeNull();
  });

  it('shows a new request live and admits it', async () => {
    const state = { link, guests: [] as MeetingGuest[] };
    const { fake, toast } = mount(state);
    await screen.findByText('Enlace nuevo');
    expect(fake.channels.map((c) => [c.topic.replace(/:\d+$/, ''), c.options])).toEqual([
      ['guests:m1', { config: { private: true } }],
    ]);
    state.guests = [guest('g1', { email: 'g1@example.org' })];
    act(() => fake.change());
    expect(await screen.findByText('Sala de espera (1)')).toBeInTheDocument();
    expect(screen.getByText('g1@example.org')).toBeInTheDocument();
    fireEvent.click(screen.getByText('Admitir'));
    await waitFor(() => expect(toast).toHaveBeenCalledWith('Persona g1 puede entrar'));
    expect(fake.calls('rpc').map((q) => q.values)).toEqual([{ p_guest: 'g1', p_action: 'admit' }]);
  });

  it('expels only after confirmation, then the media room is asked to remove the guest', async () => {
    const { fake, confirm, toast } = mount({ link, guests: [guest('g2', { status: 'admitted' })] });
    fireEvent.click(await screen.findByLabelText('Expulsar a Persona g2'));
    await waitFor(() => expect(toast).toHaveBeenCalledWith('Persona g2 fue expulsado'));
    expect(confirm.mock.calls[0]![0]).toMatchObject({ title: 'Expulsar invitado', danger: true });
    expect(fake.calls('invoke').map((q) => q.values)).toEqual([
      { meeting_id: 'm1', action: 'remove', identity: 'guest-g2' },
    ]);
  });
});
