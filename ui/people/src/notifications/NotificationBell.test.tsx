import { describe, expect, test } from 'vitest';
import { render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { MemoryRouter, useLocation } from 'react-router-dom';
import type { Notification } from '../types';
import { FakeClient } from '@ui/foundation/src/testing/fakeClient';
import { CompanyNotifications } from './NotificationsProvider';
import { NotificationBell } from './NotificationBell';

const row = (id: string, over: Partial<Notification> = {}): Notification => ({
  id,
  user_id: 'u1',
  org_id: 'o1',
  kind: 'dm',
  title: `Aviso ${id}`,
  body: null,
  link: {},
  read_at: null,
  created_at: new Date().toISOString(),
  ...over,
});

function Where() {
  return <p data-testid="where">{useLocation().pathname + useLocation().search}</p>;
}

function mount(rows: Notification[]) {
  const fake = new FakeClient((q) => ({ data: q.op === 'select' ? rows : null }));
  render(
    <MemoryRouter>
      <CompanyNotifications
        client={fake.client}
        userId="u1"
        orgId="o1"
        chosenPresence="available"
        notifyDesktop={async () => {}}
      >
        <NotificationBell />
        <Where />
      </CompanyNotifications>
    </MemoryRouter>,
  );
  return fake;
}

const panel = () => screen.getByRole('dialog', { name: 'Notificaciones' });

describe('the notification bell', () => {
  test('without notifications: no dot, the empty text and no "mark all"', async () => {
    mount([]);
    await userEvent.click(screen.getByRole('button', { name: 'Notificaciones' }));
    expect(within(panel()).getByText('No tienes notificaciones.')).toBeInTheDocument();
    expect(within(panel()).queryByText('Marcar todo como leído')).toBeNull();
    expect(screen.getByRole('button', { name: 'Notificaciones' }).querySelector('[data-badge]')).toBeNull();
  });

  test('marks all read and stays open; an item opened is marked read and leads to its route; one is removed', async () => {
    const fake = mount([
      row('n2', { title: 'Reunión', body: 'Hoy', link: { event_id: 'e1' }, created_at: '2026-03-02T10:00:00Z' }),
      row('n1', { title: 'Mención', read_at: '2026-03-01T00:00:00Z', created_at: '2026-03-02T09:00:00Z' }),
    ]);
    const bell = await screen.findByRole('button', { name: 'Notificaciones' });
    await screen.findByText((_, el) => el?.getAttribute('data-unread') === '1');
    expect(bell.querySelector('[data-badge]')).not.toBeNull();

    await userEvent.click(bell);
    await userEvent.click(within(panel()).getByRole('button', { name: 'Marcar todo como leído' }));
    expect(within(panel()).queryByText('Marcar todo como leído')).toBeNull();
    expect(bell.querySelector('[data-badge]')).toBeNull();

    await userEvent.click(within(panel()).getByText('Reunión'));
    expect(screen.queryByRole('dialog', { name: 'Notificaciones' })).toBeNull();
    expect(screen.getByTestId('where')).toHaveTextContent('/calendario?evento=e1');

    await userEvent.click(bell);
    const items = within(panel()).getAllByRole('listitem');
    await userEvent.click(within(items[1]!).getByRole('button', { name: 'Eliminar notificación' }));
    expect(within(panel()).queryByText('Mención')).toBeNull();
    expect(fake.queries.filter((q) => q.op !== 'select').map((q) => [q.op, q.filters])).toEqual([
      ['update', { 'read_at is': null, user_id: 'u1', org_id: 'o1' }],
      ['update', { 'read_at is': null, user_id: 'u1', id: 'n2' }],
      ['delete', { id: 'n1' }],
    ]);
  });
});
