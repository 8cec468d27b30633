import { describe, expect, test, vi } from 'vitest';
import { render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import { BackendProvider } from '@ui/foundation/src/backend/BackendProvider';
import { FakeClient } from '@ui/foundation/src/testing/fakeClient';
import { CompanyPeople } from '../PeopleProvider';
import { PeoplePicker, type PeoplePickerProps } from './PeoplePicker';
import { UserAvatar } from './UserAvatar';
import { unitVisual, UNIT_COLORS, UNIT_ICONS } from '../units/unitVisuals';

const ME = 'u-me';
const person = (user: string, name: string, over: Record<string, unknown> = {}) => ({
  id: `m-${user}`,
  user_id: user,
  role_id: 'r',
  job_title_id: null,
  primary_unit_id: null,
  manager_user_id: null,
  show_phone: false,
  status: 'active',
  joined_at: '2026-01-01T00:00:00Z',
  profile: {
    full_name: name,
    email: `${user}@andes.test`,
    avatar_path: null,
    presence: 'available',
    status_text: null,
  },
  role: null,
  job: null,
  ...over,
});
const MEMBERS = [
  person(ME, 'Yo Misma'),
  person('u-ana', 'Ana Rojas', { job: { name: 'Jefa de Operaciones' } }),
  person('u-bruno', 'Bruno Díaz'),
  person('u-sus', 'Ana Suspendida', { status: 'suspended' }),
];

function withPeople(ui: React.ReactNode) {
  const fake = new FakeClient((q) => ({ data: q.table === 'memberships' ? MEMBERS : [] }));
  return render(
    <BackendProvider client={fake.client}>
      <CompanyPeople client={fake.client} orgId="org" userId={ME} idleSeconds={async () => 0}>
        {ui}
      </CompanyPeople>
    </BackendProvider>,
  );
}

function Picker(props: Partial<PeoplePickerProps> & { onValue?: (v: string[]) => void }) {
  const [value, setValue] = useState<string[]>(props.value ?? []);
  return (
    <PeoplePicker
      {...props}
      value={value}
      onChange={(v) => {
        setValue(v);
        props.onValue?.(v);
      }}
    />
  );
}

const rows = () =>
  [...document.querySelectorAll('button[aria-pressed]')].map(
    (r) => within(r as HTMLElement).getByText(/./, { selector: 'span.font-medium' }).textContent,
  );

describe('the people picker', () => {
  test('offers active members but the user, by name; the search looks in name, e-mail and title, any case', async () => {
    withPeople(<Picker />);
    await screen.findByText('Ana Rojas');
    expect(rows()).toEqual(['Ana Rojas', 'Bruno Díaz']);
    const search = screen.getByPlaceholderText('Buscar por nombre, correo o cargo');
    for (const [text, expected] of [
      ['OPERACIONES', ['Ana Rojas']],
      ['bruno@', ['Bruno Díaz']],
      ['ana', ['Ana Rojas']],
      ['diaz', []],
    ] as const) {
      await userEvent.clear(search);
      await userEvent.type(search, text);
      expect(rows(), text).toEqual(expected);
    }
    expect(screen.getByText('Nadie coincide con la búsqueda.')).toBeInTheDocument();
  });

  test('several: choosing adds and removes, and the count includes chosen ids now hidden', async () => {
    const onValue = vi.fn();
    withPeople(<Picker value={['u-gone']} onValue={onValue} excludeSelf={false} exclude={['u-bruno']} />);
    await screen.findByText('Ana Rojas');
    expect(rows()).toEqual(['Ana Rojas', 'Yo Misma']);
    await userEvent.click(screen.getByRole('button', { name: /Ana Rojas/ }));
    expect(onValue).toHaveBeenLastCalledWith(['u-gone', 'u-ana']);
    expect(screen.getByText('2 seleccionada(s)')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: /Ana Rojas/ })).toHaveAttribute('aria-pressed', 'true');
    await userEvent.click(screen.getByRole('button', { name: /Ana Rojas/ }));
    expect(onValue).toHaveBeenLastCalledWith(['u-gone']);
  });

  test('single: the value is always exactly the one chosen; there is no count line', async () => {
    const onValue = vi.fn();
    withPeople(<Picker multiple={false} onValue={onValue} max={1} />);
    await screen.findByText('Ana Rojas');
    expect(rows()).toEqual(['Ana Rojas']);
    await userEvent.click(screen.getByRole('button', { name: /Ana Rojas/ }));
    await userEvent.click(screen.getByRole('button', { name: /Ana Rojas/ }));
    expect(onValue.mock.calls).toEqual([[['u-ana']], [['u-ana']]]);
    expect(screen.queryByText(/seleccionada/)).toBeNull();
  });
});

describe('the user avatar', () => {
  test('a known member shows their initials; an unknown id shows "Usuario" and no dot, even with presence', async () => {
    const { container } = withPeople(
      <>
        <UserAvatar id="u-ana" showPresence />
        <UserAvatar id="u-nadie" showPresence />
        <UserAvatar />
      </>,
    );
    await screen.findByRole('img', { name: 'Ana Rojas' });
    expect(screen.getByRole('img', { name: 'Ana Rojas' })).toHaveTextContent('AR');
    expect(screen.getAllByRole('img', { name: 'Usuario' }).map((e) => e.textContent)).toEqual(['U', 'U']);
    // Ana has not announced yet: her dot shows her as offline; nobody else has one.
    expect([...container.querySelectorAll('[data-presence]')].map((e) => e.getAttribute('data-presence'))).toEqual([
      'offline',
    ]);
  });
});

describe('unit visuals', () => {
  test.each([
    [{ color: 'rose', icon: 'truck' }, UNIT_COLORS.rose, UNIT_ICONS.truck],
    [{ color: 'purple', icon: 'rocket' }, '#0D8077', UNIT_ICONS.users],
    [{ color: null, icon: undefined }, '#0D8077', UNIT_ICONS.users],
    [{ color: 'toString', icon: 'constructor' }, '#0D8077', UNIT_ICONS.users],
  ])('%j', (unit, color, icon) => {
    expect(unitVisual(unit)).toEqual({ color, icon });
  });
});
