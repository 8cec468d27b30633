import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import { beforeEach, describe, expect, test, vi } from 'vitest';
import { FakeBackend, type Answer, type Query } from '@ui/foundation/src/testing/fakeBackend';
import { BackendProvider } from '@ui/foundation/src/backend/BackendProvider';
import { CreateCompanyForm } from './CreateCompanyForm';

let backend: FakeBackend;
let answer: (q: Query) => Answer;
beforeEach(() => {
  answer = () => ({ data: 'org-new' });
  backend = new FakeBackend((q) => answer(q));
});

const form = (onCreated: (orgId: string) => void) =>
  render(
    <BackendProvider client={backend.client}>
      <CreateCompanyForm onCreated={onCreated} />
    </BackendProvider>,
  );
const field = (label: string) => screen.getByLabelText(new RegExp(`^${label}`)) as HTMLInputElement;
const type = (label: string, value: string) => fireEvent.change(field(label), { target: { value } });
const send = () => fireEvent.submit(screen.getByRole('button', { name: /Crear empresa/ }).closest('form')!);

describe('CreateCompanyForm', () => {
  test('the identifier follows the trade name until the user edits it, even when emptied', () => {
    form(() => {});
    type('Nombre comercial', 'Panadería Ñuñoa');
    expect(field('Identificador').value).toBe('panaderia-nunoa');
    type('Identificador', 'Mi Pan!');
    expect(field('Identificador').value).toBe('Mi Pan!');
    type('Identificador', '');
    type('Nombre comercial', 'Otra Cosa');
    expect(field('Identificador').value).toBe('');
  });

  test.each([
    ['a hyphen typed on the way stays', ['mi', 'mi-', 'mi-empresa'], 'mi-empresa'],
    ['trailing hyphens are trimmed when it is sent', ['Mi', 'Mi Pan', 'Mi Pan!--'], 'mi-pan'],
  ])('the identifier keeps what is typed: %s', async (_name, typed, sent) => {
    const onCreated = vi.fn();
    form(onCreated);
    type('Nombre comercial', 'Kavix');
    type('Razón social', 'Kavix SpA');
    for (const text of typed) {
      type('Identificador', text);
      expect(field('Identificador').value).toBe(text);
    }
    send();
    await waitFor(() => expect(onCreated).toHaveBeenCalledWith('org-new'));
    expect(backend.queries[0]!.values).toMatchObject({ p_slug: sent });
    expect(field('Identificador').value).toBe(sent);
  });

  test('an identifier the pattern refuses stops the send with its message', async () => {
    form(() => {});
    type('Nombre comercial', '¡¿@#!');
    expect(field('Identificador').value).toBe('');
    send();
    await screen.findByText(
      'El identificador debe tener entre 3 y 48 caracteres: letras minúsculas, números y guiones.',
    );
    expect(backend.queries).toEqual([]);
  });

  test('sends the values as typed, blanks as null, and reports the new company', async () => {
    const onCreated = vi.fn();
    form(onCreated);
    type('Nombre comercial', ' Kavix Sur ');
    type('Razón social', 'Kavix Sur SpA');
    type('País', '');
    send();
    await waitFor(() => expect(onCreated).toHaveBeenCalledWith('org-new'));
    expect(backend.queries).toEqual([
      expect.objectContaining({
        op: 'rpc',
        table: 'create_organization',
        values: expect.objectContaining({
          p_trade_name: ' Kavix Sur ',
          p_legal_name: 'Kavix Sur SpA',
          p_slug: 'kavix-sur',
          p_tax_id: null,
          p_contact_email: null,
          p_contact_phone: null,
          p_country: null,
          p_timezone: expect.any(String),
        }),
      }),
    ]);
  });

  test('a refusal is shown translated and nothing is reported', async () => {
    answer = () => ({ error: { message: 'duplicate key value violates unique constraint "organizations_slug_key"' } });
    const onCreated = vi.fn();
    form(onCreated);
    type('Nombre comercial', 'Kavix');
    type('Razón social', 'Kavix SpA');
    send();
    await screen.findByText('Ese identificador de empresa ya está en uso.');
    expect(onCreated).not.toHaveBeenCalled();
    expect(screen.getByRole('button', { name: /Crear empresa/ })).not.toBeDisabled();
  });
});
