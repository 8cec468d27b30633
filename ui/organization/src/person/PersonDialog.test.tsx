// The person dialog and the invitation dialog inside a company frame, against the fake backend: what
// each user is offered and what reaches the server.
import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { MemoryRouter } from 'react-router-dom';
import { describe, expect, it } from 'vitest';
import { AppGate } from '@ui/frame/src/gate/AppGate';
import { PLACEHOLDER_SECTIONS, SectionsProvider } from '@ui/frame/src/sections';
import { SessionProvider } from '@ui/frame/src/session/SessionProvider';
import { FakeBackend, sessionFor, type Query } from '@ui/foundation/src/testing/fakeBackend';
import { fakeFeedback } from '@ui/foundation/src/testing/fakeFeedback';
import { CompanyProviders, usePeople } from '@ui/people/src';
import { InviteDialog } from '../invite/InviteDialog';
import type { JobTitle, OrgUnit, UnitMember } from '../types';
import { PersonDialog } from './PersonDialog';

const ROLES = [
  { id: 'r-owner', org_id: 'a', key: 'owner', name: 'Propietario', rank: 100, description: null, is_system: true },
  { id: 'r-lead', org_id: 'a', key: 'lead', name: 'Coordinación', rank: 50, description: null, is_system: false },
  { id: 'r-worker', org_id: 'a', key: 'worker', name: 'Colaborador', rank: 40, description: null, is_system: true },
  { id: 'r-guest', org_id: 'a', key: 'guest', name: 'Invitado', rank: 10, description: null, is_system: true },
];
const roleOf = (id: string) => ROLES.find((r) => r.id === id)!;

function memberRow(user: string, name: string, roleId: string, over: Record<string, unknown> = {}) {
  const role = roleOf(roleId);
  return {
    id: `m-${user}`,
    user_id: user,
    role_id: roleId,
    job_title_id: null,
    primary_unit_id: null,
    manager_user_id: null,
    show_phone: false,
    status: 'active',
    joined_at: '2026-01-01T00:00:00Z',
    profile: { full_name: name, email: `${user}@x.cl`, avatar_path: null, presence: 'available', status_text: null },
    role: { name: role.name, key: role.key, rank: role.rank },
    job: null,
    ...over,
  };
}

const UNITS: OrgUnit[] = [
  {
    id: 'u-ops',
    org_id: 'a',
    name: 'Operaciones',
    kind: 'department',
    parent_id: null,
    lead_user_id: null,
    description: null,
    color: 'teal',
    icon: 'users',
    is_archived: false,
  },
  {
    id: 'u-old',
    org_id: 'a',
    name: 'Antigua',
    kind: 'team',
    parent_id: null,
    lead_user_id: null,
    description: null,
    color: 'teal',
    icon: 'users',
    is_archived: true,
  },
];
UNITS.push(
  { ...UNITS[0]!, id: 'u-ops-2', kind: 'team' },
  { ...UNITS[0]!, id: 'u-sales', name: 'Ventas', kind: 'team' },
);
const TITLES: JobTitle[] = [{ id: 't-an', name: 'Analista', reports_to_id: null }];

function Person({ id, members = [] }: { id: string; members?: UnitMember[] }) {
  const { byId } = usePeople();
  return (
    <PersonDialog
      person={byId.get(id) ?? null}
      onClose={() => {}}
      units={UNITS}
      unitMembers={members}
      titles={TITLES}
    />
  );
}

// The user u1 with the given role and permissions in company "Alfa", beside the directory rows.
function mount(
  userRole: string,
  perms: string[],
  directory: ReturnType<typeof memberRow>[],
  screenEl: React.ReactNode,
  confirmAnswer = true,
) {
  const role = roleOf(userRole);
  const feedback = fakeFeedback(confirmAnswer);
  const backend = new FakeBackend(
    (q: Query) => {
      if (q.table === 'profiles' && q.op === 'select')
        return { data: { id: 'u1', full_name: 'Ana Pérez', email: 'u1@x.cl', last_org_id: 'a' } };
      if (q.table === 'memberships' && q.columns?.includes('org:organizations'))
        return {
          data: [
            {
              id: 'm-u1',
              user_id: 'u1',
              org_id: 'a',
              role_id: role.id,
              status: 'active',
              org: { id: 'a', trade_name: 'Alfa', slug: 'alfa', status: 'active', suspended_reason: null },
              role,
            },
          ],
        };
      if (q.table === 'memberships') return { data: directory };
      if (q.table === 'permissions') return { data: perms.map((key) => ({ key })) };
      if (q.table === 'role_permissions') return { data: perms.map((permission_key) => ({ permission_key })) };
      if (q.table === 'roles') return { data: ROLES };
      if (q.table === 'member_contacts') return { data: [{ membership_id: 'm-u2', work_phone: '+56 9 5555 0000' }] };
      if (q.op === 'rpc' && q.table === 'create_invitation')
        return {
          data: {
            id: 'i1',
            email: 'x@y.cl',
            token: 'abc',
            expires_at: new Date(Date.now() + 5 * 86_400_000).toISOString(),
          },
        };
      return { data: q.op === 'select' ? [] : null };
    },
    sessionFor('u1', 'u1@x.cl'),
  );
  const sections = {
    ...PLACEHOLDER_SECTIONS,
    CompanyProviders,
    companyRoutes: [{ path: '/', element: screenEl }],
  };
  render(
    <feedback.Provider>
      <SessionProvider client={backend.client}>
        <SectionsProvider sections={sections}>
          <MemoryRouter initialEntries={['/']}>
            <AppGate />
          </MemoryRouter>
        </SectionsProvider>
      </SessionProvider>
    </feedback.Provider>,
  );
  return { backend, feedback };
}

const rpcs = (backend: FakeBackend, name: string) =>
  backend.queries.filter((q) => q.op === 'rpc' && q.table === name).map((q) => q.values);
const profile = () => screen.findByRole('dialog', { name: 'Perfil' });

describe('the person dialog', () => {
  const self = memberRow('u1', 'Ana Pérez', 'r-owner');
  const worker = memberRow('u2', 'Beto Soto', 'r-worker', { job_title_id: 't-an', primary_unit_id: 'u-ops' });

  it("the user's own card shows (tú) without actions or managing footer, even at the top rank", async () => {
    mount('r-owner', [], [self, worker], <Person id="u1" />);
    const card = await profile();
    await within(card).findByText(/Ana Pérez \(tú\)/);
    for (const name of ['Chat', 'Correo', 'Editar', 'Suspender', 'Retirar'])
      expect(within(card).queryByRole('button', { name })).toBeNull();
  });

  it.each([
    [false, false],
    [true, true],
  ])(
    'lists the other units under "También en" (a namesake of the main unit too); a phone shown only when allowed (%s)',
    async (showPhone, phoneShown) => {
      const at = (unit_id: string): UnitMember => ({ unit_id, user_id: 'u2', added_at: '' });
      mount(
        'r-lead',
        [],
        [self, { ...worker, show_phone: showPhone }],
        <Person id="u2" members={[at('u-ops'), at('u-ops-2'), at('u-sales'), at('u-old')]} />,
      );
      const card = await profile();
      const also = (await within(card).findByText('También en')).nextElementSibling;
      expect(also).toHaveTextContent(/^Operaciones, Ventas$/);
      expect(within(card).getByText('Departamento Operaciones')).toBeInTheDocument();
      expect(!!within(card).queryByText('+56 9 5555 0000')).toBe(phoneShown);
    },
  );

  it.each([
    ['a rank-50 manager does not manage rank 50', 'r-lead', 'r-lead', false],
    ['a rank-50 manager manages rank 40', 'r-lead', 'r-worker', true],
    ['the top rank manages the top rank', 'r-owner', 'r-owner', true],
  ])('%s', async (_case, userRole, targetRole, offered) => {
    mount(userRole, ['members.manage'], [self, memberRow('u2', 'Beto Soto', targetRole)], <Person id="u2" />);
    const card = await profile();
    await within(card).findByText('Beto Soto');
    expect(!!within(card).queryByRole('button', { name: 'Editar' })).toBe(offered);
  });

  it('saving keeps the role with null and clears the job title with its flag; only assignable roles are offered', async () => {
    const { backend, feedback } = mount('r-lead', ['members.manage'], [self, worker], <Person id="u2" />);
    const card = await profile();
    fireEvent.click(await within(card).findByRole('button', { name: 'Editar' }));
    const editor = await screen.findByRole('dialog', { name: 'Editar a Beto Soto' });
    const roles = within(editor).getByLabelText('Rol') as HTMLSelectElement;
    expect([...roles.options].map((o) => o.text)).toEqual(['Colaborador', 'Invitado']);
    // Archived units are not offered.
    expect(
      [...(within(editor).getByLabelText('Unidad principal') as HTMLSelectElement).options].map((o) => o.text),
    ).toEqual(['Sin unidad', 'Operaciones', 'Operaciones', 'Ventas']);
    fireEvent.change(within(editor).getByLabelText('Cargo'), { target: { value: '' } });
    fireEvent.click(within(editor).getByRole('button', { name: 'Guardar' }));
    await waitFor(() => expect(feedback.toast).toHaveBeenCalledWith('Cambios guardados', 'success'));
    expect(rpcs(backend, 'update_member')).toEqual([
      {
        p_membership: 'm-u2',
        p_role: null,
        p_job_title: null,
        p_unit: 'u-ops',
        p_manager: null,
        p_clear_job_title: true,
        p_clear_unit: false,
        p_clear_manager: true,
      },
    ]);
  });

  it('a suspended person offers no contact and "Reactivar"; a declined suspension sends nothing', async () => {
    const suspended = memberRow('u3', 'Carla Díaz', 'r-worker', { status: 'suspended' });
    const { backend } = mount('r-lead', ['members.manage', 'meetings.create'], [self, suspended], <Person id="u3" />);
    const card = await profile();
    await within(card).findByText(/Acceso suspendido/);
    for (const name of ['Chat', 'Llamada', 'Videollamada', 'Correo'])
      expect(within(card).queryByRole('button', { name })).toBeNull();
    expect(within(card).getByRole('button', { name: 'Reactivar' })).toBeInTheDocument();
    expect(within(card).queryByRole('button', { name: 'Suspender' })).toBeNull();
    expect(rpcs(backend, 'update_member')).toEqual([]);
  });

  it('suspending asks first and sends nothing when declined', async () => {
    const { backend, feedback } = mount('r-lead', ['members.manage'], [self, worker], <Person id="u2" />, false);
    const card = await profile();
    fireEvent.click(await within(card).findByRole('button', { name: 'Suspender' }));
    await waitFor(() => expect(feedback.confirm).toHaveBeenCalled());
    expect(feedback.confirm.mock.calls[0]![0]).toMatchObject({ title: 'Suspender acceso', confirmLabel: 'Suspender' });
    expect(rpcs(backend, 'update_member')).toEqual([]);
  });
});

describe('the invitation dialog', () => {
  const self = memberRow('u1', 'Ana Pérez', 'r-lead');

  it('offers roles below the inviter, starts at the worker role, needs an at sign and sends the address trimmed', async () => {
    const { backend } = mount(
      'r-lead',
      ['members.manage'],
      [self],
      <InviteDialog open onClose={() => {}} units={UNITS} titles={TITLES} />,
    );
    const dialog = await screen.findByRole('dialog', { name: 'Invitar a una persona' });
    const roles = within(dialog).getByLabelText('Rol') as HTMLSelectElement;
    await waitFor(() => expect([...roles.options].map((o) => o.text)).toEqual(['Colaborador', 'Invitado']));
    expect(roles.value).toBe('r-worker');
    const send = within(dialog).getByRole('button', { name: 'Crear invitación' });
    fireEvent.change(within(dialog).getByLabelText('Correo'), { target: { value: 'sin-arroba' } });
    expect(send).toBeDisabled();
    fireEvent.change(within(dialog).getByLabelText('Correo'), { target: { value: '  x@y.cl ' } });
    fireEvent.click(send);
    await screen.findByText(/Vence en 5 días\./);
    expect((screen.getByLabelText('Enlace de invitación') as HTMLInputElement).value).toBe('kavix://invite?token=abc');
    expect(rpcs(backend, 'create_invitation')).toEqual([
      { p_org: 'a', p_email: 'x@y.cl', p_role: 'r-worker', p_job_title: null, p_unit: null },
    ]);
  });
});
