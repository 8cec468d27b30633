import { describe, expect, test, vi } from 'vitest';
import { fireEvent, screen, waitFor } from '@testing-library/react';
import { FunctionsHttpError } from '@supabase/supabase-js';
import type { Backend } from '@ui/foundation/src/backend/service';
import { FakeClient, type FakeQuery } from '@ui/foundation/src/testing/fakeClient';
import { mountScreen } from '../testing';
import { CreateAccountDialog, defaultRole } from './CreateAccountDialog';

const role = (id: string, key: string | null) => ({ id, key, name: `Rol ${id}` });

describe('the role offered first', () => {
  test.each([
    ['worker when listed', [role('a', 'owner'), role('b', 'worker'), role('c', 'guest')], 'b'],
    ['else the last one', [role('a', 'owner'), role('c', null)], 'c'],
    ['none without roles', [], ''],
  ])('is %s', (_name, roles, chosen) => {
    expect(defaultRole(roles)).toBe(chosen);
  });
});

function withFunction(fake: FakeClient, invoke: (name: string, o: { body: unknown }) => unknown): Backend {
  return { ...fake.client, functions: { invoke: vi.fn(invoke) } } as unknown as Backend;
}

const companies = [
  { id: 'o1', trade_name: 'Activa', status: 'active' },
  { id: 'o2', trade_name: 'Parada', status: 'suspended' },
];

function fill(name: string, email: string) {
  fireEvent.change(screen.getByLabelText('Nombre completo'), { target: { value: name } });
  fireEvent.change(screen.getByLabelText('Correo electrónico'), { target: { value: email } });
}

describe('CreateAccountDialog', () => {
  test('offers active companies only, and waits for a role before sending; shows the password once made', async () => {
    const fake = new FakeClient((q: FakeQuery) =>
      q.table === 'platform_org_roles' ? { data: [] } : { data: companies },
    );
    const client = withFunction(fake, async () => ({
      data: { email: 'ana@x.cl', temp_password: 'Temporal123x', member_error: 'la empresa está suspendida.' },
      error: null,
    }));
    const onCreated = vi.fn();
    mountScreen(client, <CreateAccountDialog open onClose={() => {}} onCreated={onCreated} />);
    await screen.findByRole('option', { name: 'Activa' });
    expect(screen.queryByRole('option', { name: 'Parada' })).toBeNull();
    const send = screen.getByRole('button', { name: 'Crear cuenta' });
    fill('A', 'ana@x.cl');
    expect(send).toBeDisabled();
    fill('Ana', 'ana@local');
    expect(send).toBeDisabled();
    fill('Ana', 'ana@x.cl');
    expect(send).toBeEnabled();
    fireEvent.change(screen.getByLabelText(/^Empresa/), { target: { value: 'o1' } });
    await waitFor(() =>
      expect(fake.queries.at(-1)).toMatchObject({ table: 'platform_org_roles', values: { p_org: 'o1' } }),
    );
    expect(send).toBeDisabled();
    fireEvent.change(screen.getByLabelText(/^Empresa/), { target: { value: '' } });
    fireEvent.click(send);
    expect(await screen.findByText('Temporal123x')).toBeInTheDocument();
    expect(screen.getByRole('alert')).toHaveTextContent(
      'La cuenta se creó, pero no se pudo añadir a la empresa: la empresa está suspendida.',
    );
    expect(onCreated).toHaveBeenCalledWith('ana@x.cl');
    expect((client.functions.invoke as ReturnType<typeof vi.fn>).mock.calls[0]).toEqual([
      'platform-create-user',
      { body: { full_name: 'Ana', email: 'ana@x.cl' } },
    ]);
  });

  test.each([
    [
      'the function’s own text',
      { error: 'Ya existe una cuenta con este correo.' },
      'Ya existe una cuenta con este correo.',
    ],
    ['the fallback without one', 'not json', 'No se pudo crear la cuenta. Revisa tu conexión.'],
  ])('a refusal shows %s and keeps the form', async (_name, body, shown) => {
    const fake = new FakeClient(() => ({ data: [] }));
    const response = new Response(typeof body === 'string' ? body : JSON.stringify(body), { status: 409 });
    const client = withFunction(fake, async () => ({ data: null, error: new FunctionsHttpError(response) }));
    mountScreen(client, <CreateAccountDialog open onClose={() => {}} onCreated={() => {}} />);
    fill('Ana Pérez', 'ana@x.cl');
    fireEvent.click(screen.getByRole('button', { name: 'Crear cuenta' }));
    expect(await screen.findByRole('alert')).toHaveTextContent(shown);
    expect((screen.getByLabelText('Nombre completo') as HTMLInputElement).value).toBe('Ana Pérez');
  });
});
