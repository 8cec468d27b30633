import { afterEach, describe, expect, test, vi } from 'vitest';
import { act, fireEvent, screen, waitFor } from '@testing-library/react';
import { FakeClient, type FakeQuery } from '@ui/foundation/src/testing/fakeClient';
import { mountScreen } from '../testing';
import PlatformCompaniesPage from './PlatformCompaniesPage';
import PlatformPlansPage from './PlatformPlansPage';

const company = (over: Record<string, unknown> = {}) => ({
  id: 'o1',
  trade_name: 'Andes',
  created_at: '2026-03-02T10:00:00Z',
  owner_email: 'carla@andes.local',
  members: 7,
  max_members: 10,
  storage_bytes: '2048',
  last_activity: null,
  plan_id: 'p10',
  status: 'active',
  suspended_reason: null,
  ...over,
});
const plans = [
  { id: 'p10', name: 'Inicial', max_members: 10, is_active: true },
  { id: 'pinf', name: 'Empresa', max_members: null, is_active: true },
];

afterEach(() => {
  vi.useRealTimers();
});

describe('companies', () => {
  test('typing quickly sends one search, 250 ms after the last key, with the text as typed', async () => {
    vi.useFakeTimers();
    const fake = new FakeClient((q: FakeQuery) => ({ data: q.table === 'plans' ? plans : [company()] }));
    mountScreen(fake.client, <PlatformCompaniesPage />);
    const searches = () => fake.queries.filter((q) => q.table === 'platform_orgs');
    const box = screen.getByLabelText('Buscar empresas');
    for (const text of ['a', 'an', 'and', 'ande', 'andes ']) {
      fireEvent.change(box, { target: { value: text } });
      await act(() => vi.advanceTimersByTimeAsync(100));
    }
    expect(searches()).toEqual([]);
    await act(() => vi.advanceTimersByTimeAsync(150));
    expect(searches().map((q) => q.values)).toEqual([{ p_search: 'andes ' }]);
  });

  test('rows show size against the plan, and a refused plan change keeps the current plan with a danger toast', async () => {
    const fake = new FakeClient((q: FakeQuery) => {
      if (q.table === 'plans') return { data: plans };
      if (q.table === 'platform_set_org_plan') return { error: { message: 'El plan no existe.', code: 'P0002' } };
      return {
        data: [
          company(),
          company({
            id: 'o2',
            trade_name: 'Pacífico',
            max_members: null,
            members: 7,
            status: 'suspended',
            suspended_reason: 'Impago',
          }),
        ],
      };
    });
    const { feedback } = mountScreen(fake.client, <PlatformCompaniesPage />);
    const rows = await screen.findAllByTestId('company-row');
    expect(rows[0]!.textContent).toContain('7 / 10');
    expect(rows[0]!.textContent).toContain('carla@andes.local · desde 2 mar 2026');
    expect(rows[1]!.textContent).toContain('Suspendida');
    expect(screen.getByText('Suspendida').getAttribute('title')).toBe('Impago');
    expect(rows[1]!.querySelectorAll('td')[1]!.textContent).toBe('7');
    const select = (await screen.findByLabelText('Plan de Andes')) as HTMLSelectElement;
    await screen.findAllByRole('option', { name: 'Empresa' });
    fireEvent.change(select, { target: { value: 'pinf' } });
    await waitFor(() => expect(feedback.toast).toHaveBeenCalledWith('El plan no existe.', 'danger'));
    expect(select.value).toBe('p10');
  });

  test('suspension needs a reason that is not blank; reactivation sends no reason', async () => {
    const fake = new FakeClient((q: FakeQuery) =>
      q.table === 'plans'
        ? { data: plans }
        : q.op === 'rpc' && q.table !== 'platform_orgs'
          ? { data: null }
          : { data: [company(), company({ id: 'o2', trade_name: 'Pacífico', status: 'suspended' })] },
    );
    const { feedback } = mountScreen(fake.client, <PlatformCompaniesPage />);
    fireEvent.click(await screen.findByRole('button', { name: 'Suspender' }));
    const reason = screen.getByLabelText('Motivo (lo verán los miembros)');
    const send = screen.getAllByRole('button', { name: 'Suspender' }).at(-1)!;
    fireEvent.change(reason, { target: { value: '   ' } });
    expect(send).toBeDisabled();
    fireEvent.change(reason, { target: { value: ' Impago ' } });
    fireEvent.click(send);
    await waitFor(() => expect(feedback.toast).toHaveBeenCalledWith('Empresa suspendida', 'success'));
    fireEvent.click(screen.getByRole('button', { name: 'Reactivar' }));
    await waitFor(() => expect(feedback.toast).toHaveBeenCalledWith('Empresa reactivada', 'success'));
    expect(
      fake
        .writes()
        .filter((q) => q.table === 'platform_set_org_status')
        .map((q) => q.values),
    ).toEqual([
      { p_org: 'o1', p_status: 'suspended', p_reason: ' Impago ' },
      { p_org: 'o2', p_status: 'active', p_reason: null },
    ]);
  });
});

describe('plans', () => {
  test('a cleared maximum is saved as no limit, then the plans are read again', async () => {
    let rows = plans;
    const fake = new FakeClient((q: FakeQuery) => {
      if (q.op === 'rpc') {
        rows = [plans[1]!, { ...plans[0]!, max_members: null }];
        return { data: null };
      }
      return { data: rows };
    });
    const { feedback } = mountScreen(fake.client, <PlatformPlansPage />);
    expect(await screen.findByText('Hasta 10 personas')).toBeInTheDocument();
    fireEvent.click(screen.getAllByRole('button', { name: 'Editar' })[0]!);
    fireEvent.change(screen.getByLabelText(/^Máximo de personas activas/), { target: { value: ' ' } });
    fireEvent.click(screen.getByRole('button', { name: 'Guardar' }));
    await waitFor(() => expect(feedback.toast).toHaveBeenCalledWith('Plan guardado', 'success'));
    expect(fake.writes()[0]!.values).toEqual({ p_plan: 'p10', p_name: 'Inicial', p_max_members: null });
    await waitFor(() => expect(screen.getAllByText('Personas ilimitadas')).toHaveLength(2));
  });
});
