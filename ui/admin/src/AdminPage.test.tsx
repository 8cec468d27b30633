// The administration area inside the company frame, against the foundation's fake client: which
// sections a member sees, where a path leads, no redirect before the permissions are known, and the
// roles section's rank rules as the member meets them.
import { fireEvent, screen, waitFor, within } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { deferred, type Answer } from '@ui/foundation/src/testing/fakeBackend';
import { mount, role } from './testing/mountAdmin';

const links = async () => {
  const nav = await screen.findByRole('navigation', { name: 'Secciones de administración' });
  return within(nav)
    .getAllByRole('link')
    .map((a) => a.textContent);
};

describe('AdminPage', () => {
  it.each([
    [
      'only structure.manage',
      { key: null, rank: 40, keys: ['structure.manage'] },
      '/admin',
      ['Soporte'],
      '/admin/soporte',
    ],
    [
      'members.manage opening roles',
      { key: null, rank: 60, keys: ['members.manage'] },
      '/admin/roles',
      ['Resumen', 'Usuarios e invitaciones', 'Soporte'],
      '/admin/resumen',
    ],
    [
      'an unknown word',
      { key: null, rank: 60, keys: ['sessions.manage'] },
      '/admin/nada',
      ['Resumen', 'Sesiones', 'Soporte'],
      '/admin/resumen',
    ],
    [
      'the owner',
      { key: 'owner', rank: 100, keys: [] },
      '/admin',
      [
        'Resumen',
        'Datos de la empresa',
        'Usuarios e invitaciones',
        'Roles y permisos',
        'Configuración',
        'Auditoría',
        'Sesiones',
        'Soporte',
      ],
      '/admin/resumen',
    ],
  ])('%s sees its sections and lands on the first', async (_who, mine, path, shown, landing) => {
    mount(path, mine);
    expect(await links()).toEqual(shown);
    await waitFor(() => expect(screen.getByTestId('where').textContent).toBe(landing));
  });

  it('waits for the permissions before choosing, so a permitted section is never redirected away', async () => {
    const held = deferred<Answer>();
    const backend = mount('/admin/roles', { key: null, rank: 60, keys: held.promise }, (q) =>
      q.table === 'roles' ? { data: [] } : undefined,
    );
    await waitFor(() => expect(backend.queries.some((q) => q.filters.role_id === 'r-me')).toBe(true));
    expect(screen.queryByRole('navigation', { name: 'Secciones de administración' })).toBeNull();
    expect(screen.getByTestId('where').textContent).toBe('/admin/roles');
    held.resolve({ data: [{ permission_key: 'roles.manage' }] });
    expect(await screen.findByRole('heading', { name: 'Roles y permisos' })).toBeInTheDocument();
    expect(screen.getByTestId('where').textContent).toBe('/admin/roles');
  });
});

describe('RolesPage', () => {
  const roles = [
    role('r-owner', 'Propietario', 100, 'owner', true),
    role('r-dir', 'Dirección', 60),
    role('r-me', 'Gerencia', 50),
    role('r-worker', 'Colaborador', 40, 'worker', true),
    role('r-temp', 'Temporal', 30),
  ];
  const grants = [
    { role_id: 'r-temp', permission_key: 'files.manage' },
    { role_id: 'r-temp', permission_key: 'channels.create' },
  ];
  const open = () =>
    mount('/admin/roles', { key: null, rank: 50, keys: ['roles.manage', 'channels.create'] }, (q) => {
      if (q.table === 'roles') return { data: roles };
      if (q.table === 'role_permissions') return { data: grants };
      if (q.table === 'upsert_role') return { data: 'r-temp' };
      return undefined;
    });

  it('locks the owner role and roles of the own rank or higher; system roles have no delete', async () => {
    open();
    const list = await screen.findByRole('list', { name: 'Roles' });
    const row = (name: string) => within(list).getByText(name).closest('li')!;
    for (const name of ['Propietario', 'Dirección', 'Gerencia']) {
      expect(within(row(name)).getByLabelText('No editable')).toBeInTheDocument();
    }
    expect(within(row('Propietario')).getByText('Todos')).toBeInTheDocument();
    expect(within(row('Temporal')).getByText('2 permiso(s)')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Eliminar Temporal' })).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Editar Colaborador' })).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: 'Eliminar Colaborador' })).toBeNull();
  });

  it('keeps a key the member lacks ticked and sends it again; spaces-only description is null', async () => {
    const backend = open();
    fireEvent.click(await screen.findByRole('button', { name: 'Editar Temporal' }));
    const dialog = await screen.findByRole('dialog', { name: 'Editar rol «Temporal»' });
    const files = within(dialog).getByLabelText('Gestionar archivos') as HTMLInputElement;
    expect([files.checked, files.disabled]).toEqual([true, true]);
    expect(within(dialog).getByText('1–49')).toBeInTheDocument();
    fireEvent.change(within(dialog).getByLabelText('Descripción'), { target: { value: '   ' } });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Guardar' }));
    expect(await screen.findByText('Rol guardado')).toBeInTheDocument();
    const sent = backend.queries.find((q) => q.table === 'upsert_role')!;
    expect(sent.values).toMatchObject({ p_role: 'r-temp', p_rank: 30, p_description: null, p_name: 'Temporal' });
    expect([...(sent.values as { p_permissions: string[] }).p_permissions].sort()).toEqual([
      'channels.create',
      'files.manage',
    ]);
  });

  it('refuses a one-letter name without sending, and shows the server refusal without a toast', async () => {
    const backend = mount('/admin/roles', { key: null, rank: 50, keys: ['roles.manage'] }, (q) => {
      if (q.table === 'roles') return { data: roles };
      if (q.table === 'upsert_role')
        return { error: { message: 'Sólo puedes asignar un rango inferior al tuyo (50).', code: '42501' } };
      return undefined;
    });
    fireEvent.click(await screen.findByRole('button', { name: 'Nuevo rol' }));
    const dialog = await screen.findByRole('dialog', { name: 'Nuevo rol' });
    expect((within(dialog).getByLabelText(/Rango/) as HTMLInputElement).value).toBe('40');
    fireEvent.change(within(dialog).getByLabelText('Nombre'), { target: { value: ' x ' } });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Guardar' }));
    expect(await within(dialog).findByText('El nombre debe tener al menos 2 caracteres.')).toBeInTheDocument();
    expect(backend.queries.some((q) => q.table === 'upsert_role')).toBe(false);

    fireEvent.change(within(dialog).getByLabelText('Nombre'), { target: { value: 'Soporte' } });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Guardar' }));
    expect(await within(dialog).findByText('Sólo puedes asignar un rango inferior al tuyo (50).')).toBeInTheDocument();
    expect(screen.queryByText('Rol guardado')).toBeNull();
  });
});
