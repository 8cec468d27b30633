import { describe, expect, test } from 'vitest';
import { screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { companyBackend, mountInCompany } from '../testing';
import { HomePage } from './HomePage';

const columns = () =>
  screen.getAllByTestId('home-column').map((c) =>
    within(c)
      .queryAllByRole('region')
      .map((r) => r.getAttribute('aria-label')),
  );

describe('the home dashboard', () => {
  test.each([
    [
      'never customised',
      null,
      [
        ['Próximas reuniones', 'Tus equipos', 'Agenda de hoy'],
        ['Actividad reciente', 'Accesos rápidos', 'Mensajes pendientes'],
      ],
    ],
    [
      'messages chosen before meetings',
      { widgets: ['messages', 'meetings'] },
      [['Próximas reuniones'], ['Mensajes pendientes']],
    ],
    ['a key no longer offered', { widgets: ['weather', 'teams'] }, [['Tus equipos'], []]],
  ])('%s shows the widgets in their columns', async (_what, dashboard, expected) => {
    const { backend } = companyBackend({ dashboard });
    mountInCompany(backend, <HomePage />);
    await screen.findByRole('heading', { name: 'Inicio' });
    expect(columns()).toEqual(expected);
  });

  test('unchecking every widget and saving writes the empty choice to the membership and shows the empty panel', async () => {
    const { backend, state } = companyBackend({
      respond: (q) => {
        if (q.table === 'memberships' && q.op === 'update') {
          state.dashboard = (q.values as { dashboard: unknown }).dashboard;
          return {};
        }
        return undefined;
      },
    });
    mountInCompany(backend, <HomePage />);
    await userEvent.click(await screen.findByRole('button', { name: 'Personalizar' }));
    const dialog = await screen.findByRole('dialog', { name: 'Personalizar Inicio' });
    for (const box of within(dialog).getAllByRole('checkbox')) await userEvent.click(box);
    await userEvent.click(within(dialog).getByRole('button', { name: 'Guardar' }));
    expect(await screen.findByText('Tu panel está vacío')).toBeInTheDocument();
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(backend.queries.filter((q) => q.table === 'memberships' && q.op === 'update')).toEqual([
      expect.objectContaining({ values: { dashboard: { widgets: [] } }, filters: { id: 'm-a' } }),
    ]);
  });

  test('checking adds at the end of the list; a refused save keeps the dialog open with the reason and the panel as it was', async () => {
    const { backend } = companyBackend({
      dashboard: { widgets: ['teams'] },
      respond: (q) =>
        q.table === 'memberships' && q.op === 'update'
          ? { error: { message: 'permission denied for table memberships', code: '42501' } }
          : undefined,
    });
    mountInCompany(backend, <HomePage />);
    await userEvent.click(await screen.findByRole('button', { name: 'Personalizar' }));
    const dialog = await screen.findByRole('dialog', { name: 'Personalizar Inicio' });
    await userEvent.click(within(dialog).getByRole('checkbox', { name: 'Próximas reuniones' }));
    await userEvent.click(within(dialog).getByRole('button', { name: 'Guardar' }));
    expect(await within(dialog).findByRole('alert')).toHaveTextContent('No tienes permiso para realizar esta acción.');
    expect(backend.queries.find((q) => q.op === 'update')?.values).toEqual({
      dashboard: { widgets: ['teams', 'meetings'] },
    });
    expect(columns()).toEqual([['Tus equipos'], []]);
  });

  test.each([
    ['Ana Pérez', '¡Hola, Ana! 👋'],
    [null, '¡Hola! 👋'],
  ])('greets %s as %s', async (fullName, text) => {
    const { backend } = companyBackend({ fullName, dashboard: { widgets: [] } });
    mountInCompany(backend, <HomePage />);
    expect(await screen.findByRole('heading', { name: text })).toBeInTheDocument();
    expect(screen.getByText('Bienvenido a tu espacio de trabajo en Alfa.')).toBeInTheDocument();
  });

  test.each([
    [[], ['Cargar archivo']],
    [['meetings.create'], ['Iniciar reunión', 'Programar reunión', 'Cargar archivo']],
  ])('with the rights %j the quick actions are %j', async (perms, labels) => {
    const { backend } = companyBackend({ perms, dashboard: { widgets: ['quick_actions'] } });
    mountInCompany(backend, <HomePage />);
    const card = await screen.findByRole('region', { name: 'Accesos rápidos' });
    expect(
      within(card)
        .getAllByRole('button')
        .map((b) => b.textContent),
    ).toEqual(labels);
  });

  test('a refused instant meeting shows its reason as a danger toast and the tiles work again', async () => {
    const { backend } = companyBackend({
      perms: ['meetings.create'],
      dashboard: { widgets: ['quick_actions'] },
      respond: (q) =>
        q.table === 'create_meeting' ? { error: { message: 'permission denied', code: '42501' } } : undefined,
    });
    const feedback = mountInCompany(backend, <HomePage />);
    await userEvent.click(await screen.findByRole('button', { name: 'Iniciar reunión' }));
    await waitFor(() =>
      expect(feedback.toast).toHaveBeenCalledWith('No tienes permiso para realizar esta acción.', 'danger'),
    );
    expect(screen.getByRole('button', { name: 'Iniciar reunión' })).toBeEnabled();
    expect(screen.getByTestId('where')).toHaveTextContent(/^\/$/);
  });
});

describe('the widgets read what they show', () => {
  test('upcoming meetings: live ones are marked, joining goes to the room; none shows the empty state', async () => {
    const meetings = [
      {
        id: 'mt1',
        title: 'Diaria',
        status: 'live',
        invite_code: 'abc',
        scheduled_start: '2030-01-07T09:00:00',
        scheduled_end: '2030-01-07T09:30:00',
        host: { full_name: 'Luis' },
      },
    ];
    const { backend } = companyBackend({
      dashboard: { widgets: ['meetings'] },
      respond: (q) => (q.table === 'meetings' ? { data: meetings } : undefined),
    });
    mountInCompany(backend, <HomePage />);
    const row = await screen.findByTestId('meeting-row');
    expect(row).toHaveTextContent('DiariaEn curso09:00 – 09:30 · Luis');
    expect(row).toHaveTextContent(/^Lun7/);
    const read = backend.queries.find((q) => q.table === 'meetings')!;
    expect(read.filters).toMatchObject({ org_id: 'a', 'status in': ['scheduled', 'live'] });
    expect(read.columns).toContain('host:profiles!meetings_host_pfk(full_name)');
    await userEvent.click(within(row).getByRole('button', { name: 'Unirse' }));
    expect(screen.getByTestId('where')).toHaveTextContent('/reuniones/mt1/sala');
  });

  test.each([
    ['meetings', 'meetings', 'No tienes reuniones próximas'],
    ['teams', 'org_unit_members', 'Aún no perteneces a ningún equipo.'],
    ['calendar', 'calendar_events', 'No tienes eventos hoy.'],
    ['messages', 'my_conversations', 'Estás al día. 🎉'],
  ])('a failed read of %s leaves the widget with its empty text', async (key, table, text) => {
    const { backend } = companyBackend({
      dashboard: { widgets: [key] },
      respond: (q) => (q.table === table ? { error: { message: 'boom', code: 'XX000' } } : undefined),
    });
    mountInCompany(backend, <HomePage />);
    expect(await screen.findByText(text)).toBeInTheDocument();
  });

  test('pending messages: only joined conversations with unread messages, a direct one by the partner name', async () => {
    const { backend } = companyBackend({
      dashboard: { widgets: ['messages'] },
      respond: (q) => {
        if (q.table === 'my_conversations')
          return {
            data: [
              { id: 'c1', kind: 'dm', name: null, is_member: true, muted: true, unread: '3', other_user_id: 'u2' },
              { id: 'c2', kind: 'public', name: 'ventas', is_member: false, unread: 5, other_user_id: null },
              { id: 'c3', kind: 'group', name: null, is_member: true, unread: 1, other_user_id: null },
              { id: 'c4', kind: 'public', name: 'general', is_member: true, unread: 0, other_user_id: null },
            ],
          };
        if (q.table === 'profiles' && q.mode === 'many') return { data: [{ id: 'u2', full_name: 'Luis Soto' }] };
        return undefined;
      },
    });
    mountInCompany(backend, <HomePage />);
    const card = await screen.findByRole('region', { name: 'Mensajes pendientes' });
    await waitFor(() =>
      expect(
        within(card)
          .getAllByRole('button')
          .map((b) => b.textContent),
      ).toEqual(['Luis Soto3', 'Grupo1']),
    );
  });
});
