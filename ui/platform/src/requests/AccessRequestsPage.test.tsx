import { describe, expect, test } from 'vitest';
import { fireEvent, screen, waitFor } from '@testing-library/react';
import { FakeClient, type FakeQuery } from '@ui/foundation/src/testing/fakeClient';
import { mountScreen } from '../testing';
import AccessRequestsPage from './AccessRequestsPage';
import { auditDetail } from '../labels';
import type { PlatformAuditEntry } from '../types';

const request = (id: string, status: string, over: Record<string, unknown> = {}) => ({
  id,
  created_at: new Date().toISOString(),
  full_name: `Persona ${id}`,
  email: `${id}@x.test`,
  phone: null,
  kind: 'access',
  company: null,
  company_size: null,
  message: null,
  status,
  ...over,
});

function world() {
  const rows = [
    request('a', 'new'),
    request('b', 'contacted', {
      phone: '+56 9 1',
      kind: 'contact',
      company: 'Viña',
      company_size: '11-50',
      message: 'Hola\nequipo',
    }),
  ];
  const fake = new FakeClient((q: FakeQuery) => {
    if (q.op === 'rpc') {
      const v = q.values as { p_id: string; p_status: string };
      rows.find((r) => r.id === v.p_id)!.status = v.p_status;
      return { data: null };
    }
    const wanted = q.filters.status;
    return { data: rows.filter((r) => !wanted || r.status === wanted) };
  });
  return fake;
}

describe('access requests', () => {
  test('open on the new ones; "Todas" shows every status with its details', async () => {
    const fake = world();
    mountScreen(fake.client, <AccessRequestsPage />);
    expect(await screen.findByText('Persona a')).toBeInTheDocument();
    expect(fake.queries[0]).toMatchObject({ table: 'access_requests', filters: { status: 'new' } });
    expect(screen.getByText(/^Acceso · sin empresa · hace/i)).toBeInTheDocument();
    expect(screen.queryByText('Persona b')).toBeNull();

    fireEvent.change(screen.getByLabelText('Estado'), { target: { value: '' } });
    expect(await screen.findByText('Persona b')).toBeInTheDocument();
    expect(fake.queries.at(-1)!.filters).toEqual({});
    expect(screen.getByText(/^Contacto · Viña \(11-50\) · hace/i)).toBeInTheDocument();
    expect(screen.getByText('· b@x.test · +56 9 1')).toBeInTheDocument();
  });

  test('a request moved out of the filtered status leaves the list, with no toast', async () => {
    const fake = world();
    const { feedback } = mountScreen(fake.client, <AccessRequestsPage />);
    fireEvent.change(await screen.findByLabelText('Estado de Persona a'), { target: { value: 'contacted' } });
    await screen.findByText('Sin solicitudes');
    expect(fake.writes()).toEqual([
      expect.objectContaining({ table: 'platform_set_access_request', values: { p_id: 'a', p_status: 'contacted' } }),
    ]);
    expect(feedback.toast).not.toHaveBeenCalled();
  });

  test('a refused change is a danger toast and the list stays', async () => {
    const fake = new FakeClient((q) =>
      q.op === 'rpc' ? { error: { message: 'permission denied', code: '42501' } } : { data: [request('a', 'new')] },
    );
    const { feedback } = mountScreen(fake.client, <AccessRequestsPage />);
    fireEvent.change(await screen.findByLabelText('Estado de Persona a'), { target: { value: 'discarded' } });
    await waitFor(() =>
      expect(feedback.toast).toHaveBeenCalledWith('No tienes permiso para realizar esta acción.', 'danger'),
    );
    expect(screen.getByText('Persona a')).toBeInTheDocument();
  });
});

describe('platform audit lines', () => {
  const entry = (over: Partial<PlatformAuditEntry>): PlatformAuditEntry => ({
    id: 1,
    actor_id: null,
    action: 'platform.org_suspended',
    target_type: null,
    metadata: {},
    created_at: '2027-01-05T10:00:00Z',
    actor: null,
    org: null,
    ...over,
  });
  test.each([
    [
      'a suspension',
      entry({ org: { trade_name: 'Andes' }, metadata: { reason: 'Impago' } }),
      ' suspendió una empresa · Andes · «Impago»',
    ],
    [
      'an appointment',
      entry({ action: 'platform.admin_added', metadata: { email: 'a@b.cl' } }),
      ' nombró a un superadministrador · a@b.cl',
    ],
    ['an unknown action', entry({ action: 'platform.nuevo', metadata: { reason: 3, email: null } }), ' platform.nuevo'],
  ])('%s reads its line', (_name, e, line) => {
    expect(auditDetail(e)).toBe(line);
  });
});
