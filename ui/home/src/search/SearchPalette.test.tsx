import { useState } from 'react';
import { describe, expect, test } from 'vitest';
import { screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import type { Query } from '@ui/foundation/src/testing/fakeBackend';
import { companyBackend, mountInCompany } from '../testing';
import { SearchPalette } from './SearchPalette';

function Host({ startOpen = true }: { startOpen?: boolean }) {
  const [open, setOpen] = useState(startOpen);
  return (
    <>
      <button type="button" onClick={() => setOpen(true)}>
        abrir
      </button>
      <SearchPalette open={open} onClose={() => setOpen(false)} />
    </>
  );
}

const CONVERSATIONS = [
  { id: 'c1', name: 'ventas', kind: 'public' },
  { id: 'c2', name: 'ventas-norte', kind: 'private' },
];
const MESSAGES = [
  {
    id: 'm1',
    body: 'las ventas de enero',
    created_at: '2020-01-03T10:00:00Z',
    conversation_id: 'c9',
    conversation: { name: null, kind: 'dm' },
  },
];

function backendFor(answers: { conversations?: unknown; messages?: unknown; failMessages?: boolean } = {}) {
  return companyBackend({
    respond: (q: Query) => {
      if (q.table === 'conversations') return { data: answers.conversations ?? CONVERSATIONS };
      if (q.table === 'messages')
        return answers.failMessages
          ? { error: { message: 'boom', code: 'XX000' } }
          : { data: answers.messages ?? MESSAGES };
      return undefined;
    },
  }).backend;
}

const input = () => screen.findByRole('textbox', { name: 'Buscar personas, canales y mensajes' });
const options = () => screen.queryAllByRole('option');
const selected = () => options().findIndex((o) => o.getAttribute('aria-selected') === 'true');

describe('the search palette', () => {
  test('one letter shows the hint and asks nothing; two letters search conversations and messages of the company', async () => {
    const backend = backendFor();
    mountInCompany(backend, <Host />);
    await userEvent.type(await input(), 'v');
    expect(screen.getByText('Escribe al menos 2 caracteres.')).toBeInTheDocument();
    await userEvent.type(await input(), 'e');
    expect(await screen.findByRole('group', { name: 'Mensajes' })).toBeInTheDocument();
    const reads = backend.queries.filter((q) => q.table === 'conversations' || q.table === 'messages');
    expect(reads.map((q) => [q.table, q.filters])).toEqual([
      ['conversations', { org_id: 'a', 'kind in': ['public', 'private', 'department', 'group'], 'name ilike': '%ve%' }],
      [
        'messages',
        {
          org_id: 'a',
          'deleted_at is': null,
          'search fts': { query: 've', options: { type: 'websearch', config: 'spanish' } },
        },
      ],
    ]);
    expect(
      within(screen.getByRole('group', { name: 'Mensajes' })).getByText('Mensaje directo · 3 ene'),
    ).toBeInTheDocument();
  });

  test('the filter syntax characters reach the backend as blanks', async () => {
    const backend = backendFor();
    mountInCompany(backend, <Host />);
    await userEvent.type(await input(), '(ven,tas)');
    await screen.findByRole('group', { name: 'Mensajes' });
    const last = backend.queries.filter((q) => q.table === 'messages').at(-1)!;
    expect(last.filters['search fts']).toMatchObject({ query: ' ven tas ' });
  });

  test('the arrows move the highlight within the results and Enter opens the highlighted message', async () => {
    mountInCompany(backendFor(), <Host />);
    await userEvent.type(await input(), 'ventas');
    await screen.findByRole('group', { name: 'Mensajes' });
    expect(options().map((o) => o.textContent)).toEqual([
      '#ventasCanal público',
      '#ventas-norteCanal privado',
      'las ventas de eneroMensaje directo · 3 ene',
    ]);
    expect(selected()).toBe(0);
    await userEvent.keyboard('{ArrowUp}');
    expect(selected()).toBe(0);
    await userEvent.keyboard('{ArrowDown}{ArrowDown}{ArrowDown}');
    expect(selected()).toBe(2);
    await userEvent.keyboard('{ArrowUp}');
    expect(selected()).toBe(1);
    await userEvent.keyboard('{ArrowDown}{Enter}');
    expect(screen.queryByRole('dialog', { name: 'Buscar' })).toBeNull();
    expect(screen.getByTestId('where')).toHaveTextContent('/chat/c9?m=m1');
  });

  test('a failed message read counts as no messages and shows no error', async () => {
    mountInCompany(backendFor({ failMessages: true }), <Host />);
    await userEvent.type(await input(), 'ventas');
    expect(await screen.findByRole('group', { name: 'Conversaciones' })).toBeInTheDocument();
    expect(screen.queryByRole('group', { name: 'Mensajes' })).toBeNull();
    expect(screen.queryByRole('alert')).toBeNull();
  });

  test('no result shows the query as typed', async () => {
    mountInCompany(backendFor({ conversations: [], messages: [] }), <Host />);
    await userEvent.type(await input(), 'zz top');
    expect(await screen.findByText('Sin resultados para «zz top».')).toBeInTheDocument();
  });

  test('Escape closes; opening again starts empty without a pending search', async () => {
    mountInCompany(backendFor(), <Host />);
    await userEvent.type(await input(), 'ven');
    await userEvent.keyboard('{Escape}');
    expect(screen.queryByRole('dialog', { name: 'Buscar' })).toBeNull();
    await userEvent.click(screen.getByRole('button', { name: 'abrir' }));
    expect(await input()).toHaveValue('');
    expect(screen.getByText('Escribe al menos 2 caracteres.')).toBeInTheDocument();
    expect(screen.queryByRole('status', { name: 'Cargando' })).toBeNull();
    await waitFor(() => expect(document.activeElement).toBe(screen.getByRole('textbox')));
  });

  test('a press on the backdrop closes it', async () => {
    mountInCompany(backendFor(), <Host />);
    await input();
    await userEvent.click(screen.getByTestId('search-backdrop'));
    expect(screen.queryByRole('dialog', { name: 'Buscar' })).toBeNull();
  });
});
