// The summary, sessions and audit sections as a member meets them, on the fake client with a
// directory of its own.
import { fireEvent, screen, waitFor, within } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { mount, tokenFor, type Person } from './testing/mountAdmin';
import type { SessionInfo } from './sessions/sessions';
import type { AuditEntry } from './audit/audit';

const card = (label: string) => screen.getByText(label).closest('button') as HTMLButtonElement;

describe('AdminSummaryPage', () => {
  const twelve: Person[] = Array.from({ length: 12 }, (_, i) => ({
    id: `p${i}`,
    name: `Persona ${i}`,
    rank: 10,
    status: i < 3 ? 'suspended' : 'active',
  }));

  it('counts active and suspended people, and asks only what the member may see', async () => {
    const backend = mount('/admin/resumen', { key: null, rank: 60, keys: ['sessions.manage'] }, (q) =>
      q.table === 'support_tickets' ? { error: { message: 'relation "support_tickets" does not exist' } } : undefined,
    );
    await waitFor(() => expect(screen.getByText('Personas activas')).toBeInTheDocument());
    expect(card('Invitaciones pendientes').textContent).toContain('—');
    expect(card('Invitaciones pendientes').disabled).toBe(true);
    expect(card('Personas activas').disabled).toBe(true);
    await waitFor(() => expect(card('Soporte abierto').textContent).toContain('0'));
    expect(card('Soporte abierto').disabled).toBe(false);
    expect(screen.queryByText('Actividad administrativa reciente')).toBeNull();
    expect(backend.queries.some((q) => q.table === 'invitations' || q.table === 'audit_logs')).toBe(false);
  });

  it('shows the directory figures, the live invitations and the recent activity with its actors', async () => {
    const recent: Partial<AuditEntry>[] = [
      { id: 3, action: 'role.saved', actor_id: 'p5', created_at: new Date().toISOString() },
      { id: 2, action: 'robot.woke', actor_id: 'gone', created_at: new Date().toISOString() },
      { id: 1, action: 'invitation.accepted', actor_id: null, created_at: new Date().toISOString() },
    ];
    const backend = mount(
      '/admin/resumen',
      { key: null, rank: 60, keys: ['members.manage', 'audit.view'] },
      (q) => {
        if (q.table === 'audit_logs') return { data: recent };
        if (q.table === 'storage_usage') return { data: { used: 1536, quota: 1073741824 } };
        return undefined;
      },
      { people: twelve },
    );
    await waitFor(() => expect(card('Personas activas').textContent).toContain('9'));
    expect(card('Personas activas').textContent).toContain('3 suspendida(s)');
    expect(card('Personas activas').disabled).toBe(false);
    await waitFor(() => expect(card('Almacenamiento').textContent).toContain('de 1.00 GB disponibles'));
    const items = await screen.findAllByRole('listitem');
    expect(items.map((li) => li.textContent?.split('Hace')[0])).toEqual([
      'Persona 5 · guardó un rol',
      'Usuario · robot.woke',
      'Sistema · aceptó una invitación',
    ]);
    const count = backend.queries.find((q) => q.table === 'invitations')!;
    expect(count.filters).toMatchObject({ org_id: 'a', status: 'pending' });
    expect(Date.parse(count.filters['expires_at gt'] as string)).toBeGreaterThan(Date.now() - 60_000);
  });
});

describe('SessionsPage', () => {
  const at = '2026-01-05T10:00:00Z';
  const s = (id: string, user_id: string, ua = ''): SessionInfo => ({
    id,
    user_id,
    user_agent: ua,
    ip: id === 'mine-1' ? '10.0.0.8' : '',
    created_at: at,
    last_active: at,
  });
  const people: Person[] = [
    { id: 'u1', name: 'Ana', rank: 40 },
    { id: 'low', name: 'Luis Bajo', rank: 30 },
    { id: 'peer', name: 'Paula Par', rank: 40 },
  ];
  const rows = [
    s('mine-1', 'u1', 'Mozilla/5.0 (X11; Linux x86_64) Chrome/120.0'),
    ...Array.from({ length: 7 }, (_, i) => s(`low-${i}`, 'low')),
    s('mine-2', 'u1'),
    s('peer-1', 'peer'),
    s('stranger-1', 'stranger'),
  ];
  const open = (accessToken?: string) =>
    mount(
      '/admin/sesiones',
      { key: null, rank: 40, keys: ['sessions.manage'] },
      (q) => {
        if (q.table === 'org_sessions') return { data: rows };
        if (q.table === 'revoke_member_sessions') return { data: 7 };
        return undefined;
      },
      { people, accessToken },
    );
  const group = async (name: string) => (await screen.findByRole('generic', { name })) as HTMLElement;

  it('offers closing within the rank rule, never on the current session, and folds long groups', async () => {
    open(tokenFor('mine-1'));
    const mine = await group('Ana');
    await within(mine).findByText('Esta sesión');
    expect(within(mine).getAllByRole('button', { name: 'Cerrar' })).toHaveLength(1);
    expect(within(mine).queryByRole('button', { name: 'Cerrar todas' })).toBeNull();
    expect(within(mine).getByText(/· IP 10\.0\.0\.8$/)).toBeInTheDocument();

    const low = await group('Luis Bajo');
    expect(within(low).getByText('Rango 30 · 7 sesión(es)')).toBeInTheDocument();
    expect(within(low).getAllByRole('button', { name: 'Cerrar' })).toHaveLength(5);
    fireEvent.click(within(low).getByRole('button', { name: 'Ver 2 sesión(es) más' }));
    expect(within(low).getAllByRole('button', { name: 'Cerrar' })).toHaveLength(7);

    for (const name of ['Paula Par', 'Usuario']) {
      const other = await group(name);
      expect(within(other).queryAllByRole('button')).toHaveLength(0);
    }
  });

  it('marks no session as current when the token cannot be read', async () => {
    open();
    const mine = await group('Ana');
    await waitFor(() => expect(within(mine).getAllByRole('button', { name: 'Cerrar' })).toHaveLength(2));
    expect(within(mine).queryByText('Esta sesión')).toBeNull();
  });
});

describe('AuditLogPage', () => {
  const entry = (id: number, over: Partial<AuditEntry> = {}): AuditEntry => ({
    id,
    actor_id: null,
    action: 'session.revoked',
    metadata: {},
    created_at: '2026-01-05T10:00:00Z',
    ...over,
  });

  it('pages by the last id, and sends the group, person and dates of the filters', async () => {
    const first = Array.from({ length: 50 }, (_, i) => entry(200 - i));
    const backend = mount(
      '/admin/auditoria',
      { key: null, rank: 60, keys: ['audit.view'] },
      (q) => {
        if (q.table !== 'audit_logs') return undefined;
        if (q.filters['id lt'] !== undefined) return { data: [] };
        if (q.filters.or) return { data: [entry(7, { actor_id: 'p1', metadata: { count: 2 } })] };
        return { data: first };
      },
      { people: [{ id: 'p1', name: 'Pedro', rank: 10 }] },
    );
    fireEvent.click(await screen.findByRole('button', { name: 'Cargar más' }));
    await waitFor(() => expect(screen.queryByRole('button', { name: 'Cargar más' })).toBeNull());
    const pages = backend.queries.filter((q) => q.table === 'audit_logs');
    expect(pages[1]!.filters['id lt']).toBe(151);
    expect(screen.getAllByText('Sistema')).toHaveLength(50);

    fireEvent.change(screen.getByLabelText('Tipo de acción'), { target: { value: 'session.%,sessions.%' } });
    fireEvent.change(screen.getByLabelText('Persona'), { target: { value: 'p1' } });
    fireEvent.change(screen.getByLabelText('Desde'), { target: { value: '2026-01-05' } });
    expect(await screen.findByText('2 sesión(es)')).toBeInTheDocument();
    expect(screen.getByRole('cell', { name: 'Pedro' })).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: 'Cargar más' })).toBeNull();
    expect(backend.queries.filter((q) => q.table === 'audit_logs').at(-1)!.filters).toMatchObject({
      org_id: 'a',
      or: 'action.like.session.%,action.like.sessions.%',
      actor_id: 'p1',
      'created_at gte': new Date(2026, 0, 5).toISOString(),
    });
  });

  it('shows the empty table when the first page fails', async () => {
    mount('/admin/auditoria', { key: null, rank: 60, keys: ['audit.view'] }, (q) =>
      q.table === 'audit_logs' ? { error: { message: 'falló' } } : undefined,
    );
    expect(await screen.findByText('Sin registros para estos filtros')).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: 'Cargar más' })).toBeNull();
  });
});

describe('AdminUsersPage', () => {
  const later = new Date(Date.now() + 5 * 86_400_000).toISOString();
  const past = new Date(Date.now() - 86_400_000).toISOString();
  const invitation = (id: string, email: string, expires_at: string) => ({
    id,
    email,
    status: 'pending',
    expires_at,
    created_at: past,
    role: { name: 'Colaborador' },
  });

  it('revokes after asking, reloads on success, and keeps the list with a toast on refusal', async () => {
    let listed = [invitation('i1', 'vigente@x.test', later), invitation('i2', 'vieja@x.test', past)];
    const backend = mount('/admin/usuarios', { key: null, rank: 60, keys: ['members.manage'] }, (q) => {
      if (q.table === 'invitations') return { data: listed };
      if (q.table === 'revoke_invitation' && (q.values as { p_invitation: string }).p_invitation === 'i1') {
        listed = listed.filter((i) => i.id !== 'i1');
        return { data: null };
      }
      if (q.table === 'revoke_invitation') return { error: { message: 'permission denied', code: '42501' } };
      return undefined;
    });
    expect(await screen.findByText('Invitaciones pendientes (2)')).toBeInTheDocument();
    const line = (email: string) => screen.getByText(email).closest('li') as HTMLElement;
    expect(within(line('vieja@x.test')).getByText('expirada')).toBeInTheDocument();
    expect(
      screen.getByText(/Sólo puedes administrar a personas con un rol inferior al tuyo \(Gerencia\)\./),
    ).toBeTruthy();

    fireEvent.click(within(line('vieja@x.test')).getByRole('button', { name: 'Revocar' }));
    const ask = await screen.findByRole('dialog', { name: 'Revocar invitación' });
    expect(ask.textContent).toContain('El enlace enviado a vieja@x.test dejará de funcionar.');
    fireEvent.click(within(ask).getByRole('button', { name: 'Revocar' }));
    expect(await screen.findByText('No tienes permiso para realizar esta acción.')).toBeInTheDocument();
    expect(screen.getByText('Invitaciones pendientes (2)')).toBeInTheDocument();

    fireEvent.click(within(line('vigente@x.test')).getByRole('button', { name: 'Revocar' }));
    fireEvent.click(
      within(await screen.findByRole('dialog', { name: 'Revocar invitación' })).getByRole('button', {
        name: 'Revocar',
      }),
    );
    expect(await screen.findByText('Invitaciones pendientes (1)')).toBeInTheDocument();
    expect(backend.queries.filter((q) => q.table === 'revoke_invitation')).toHaveLength(2);
  });
});

describe('company sections', () => {
  it('shows a refused update in the form, keeps what was typed and raises no toast', async () => {
    const backend = mount('/admin/empresa', { key: null, rank: 60, keys: ['org.manage'] }, (q) =>
      q.table === 'organizations' && q.op === 'update'
        ? { error: { message: 'new row for relation "organizations" violates check constraint "x"', code: '23514' } }
        : undefined,
    );
    const name = await screen.findByLabelText('Nombre comercial');
    fireEvent.change(name, { target: { value: 'A' } });
    fireEvent.change(screen.getByLabelText('Razón social'), { target: { value: 'Alfa SpA' } });
    fireEvent.click(screen.getByRole('button', { name: 'Guardar cambios' }));
    expect(await screen.findByText('Nombre comercial y razón social son obligatorios.')).toBeInTheDocument();
    expect(backend.queries.some((q) => q.table === 'organizations' && q.op === 'update')).toBe(false);

    fireEvent.change(name, { target: { value: 'Alfa Nueva' } });
    fireEvent.click(screen.getByRole('button', { name: 'Guardar cambios' }));
    expect(await screen.findByText('Algún valor está fuera del rango permitido.')).toBeInTheDocument();
    expect((name as HTMLInputElement).value).toBe('Alfa Nueva');
    expect(screen.queryByText('Datos de la empresa guardados')).toBeNull();
    expect(backend.queries.find((q) => q.table === 'organizations' && q.op === 'update')!.values).toMatchObject({
      trade_name: 'Alfa Nueva',
      legal_name: 'Alfa SpA',
      tax_id: null,
    });
  });

  it('sends the cleaned domains and the lifetime as a number', async () => {
    const backend = mount('/admin/configuracion', { key: null, rank: 60, keys: ['org.manage'] });
    fireEvent.change(await screen.findByLabelText(/^Dominios de correo permitidos para invitar/), {
      target: { value: '@andes.cl, pacifico.com  otro.cl,,' },
    });
    fireEvent.change(screen.getByLabelText(/^Vigencia de las invitaciones/), { target: { value: '30' } });
    fireEvent.click(screen.getByRole('button', { name: 'Guardar configuración' }));
    expect(await screen.findByText('Configuración guardada')).toBeInTheDocument();
    expect(backend.queries.find((q) => q.table === 'update_org_settings')!.values).toEqual({
      p_org: 'a',
      p_settings: { invite_domains: ['andes.cl', 'pacifico.com', 'otro.cl'], invite_expiry_days: 30 },
    });
  });
});
