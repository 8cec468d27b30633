import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import { useEffect, useState } from 'react';
import { beforeEach, describe, expect, test } from 'vitest';
import { FakeBackend, sessionFor, type Answer, type Query } from '@ui/foundation/src/testing/fakeBackend';
import { SessionProvider, useSession } from '@ui/frame/src/session/SessionProvider';
import { fakeFeedback } from '@ui/foundation/src/testing/fakeFeedback';
import { ProfilePage } from './ProfilePage';

interface World {
  profile: Record<string, unknown>;
  sessions: unknown[];
  fail: Partial<Record<string, string>>;
}

let world: World;
let backend: FakeBackend;
let feedback: ReturnType<typeof fakeFeedback>;
let toast: ReturnType<typeof fakeFeedback>['toast'];

beforeEach(() => {
  world = {
    profile: {
      id: 'u1',
      full_name: 'Ana Pérez',
      email: 'ana@x.test',
      timezone: null,
      status_text: null,
      avatar_path: 'u1/old.png',
    },
    sessions: [
      {
        id: 's1',
        user_agent: 'Mozilla/5.0 (Macintosh)',
        ip: '127.0.0.1',
        created_at: new Date().toISOString(),
        updated_at: null,
      },
    ],
    fail: {},
  };
  const respond = (q: Query): Answer => {
    const failure = world.fail[`${q.table}.${q.op}`];
    if (failure) return { error: { message: failure } };
    switch (q.table) {
      case 'profiles':
        if (q.op === 'update') {
          world.profile = { ...world.profile, ...(q.values as object) };
          return { data: null };
        }
        return { data: world.profile };
      case 'memberships':
        if (q.op === 'update') return { data: null };
        return {
          data: [
            {
              id: 'm1',
              user_id: 'u1',
              org_id: 'o1',
              role_id: 'r1',
              show_phone: true,
              status: 'active',
              org: { id: 'o1', trade_name: 'Alfa', status: 'active' },
              role: { id: 'r1', key: 'worker', name: 'Colaborador', rank: 10 },
            },
          ],
        };
      case 'profile_private':
        return q.op === 'select' ? { data: { phone: '+56 1' } } : { data: null };
      case 'member_contacts':
        return q.op === 'select' ? { data: null } : { data: null };
      case 'my_sessions':
        return { data: world.sessions };
      default:
        return { data: [] };
    }
  };
  backend = new FakeBackend(respond, sessionFor('u1', 'ana@x.test'));
  backend.storageAnswer = (method, _bucket, args) =>
    method === 'upload' && world.fail['avatars.upload']
      ? { error: { message: world.fail['avatars.upload']! } }
      : method === 'createSignedUrl'
        ? { data: { signedUrl: `http://x.test/${String(args[0])}` } }
        : { data: {} };
  feedback = fakeFeedback();
  toast = feedback.toast;
});

// Marks, once the page's effects for a given profile have run, the presence that profile holds: what
// those effects set is rendered in the same pass as the mark.
function SeenPresence() {
  const presence = useSession().profile?.presence;
  const [seen, setSeen] = useState<string | null>(null);
  useEffect(() => {
    setSeen(presence ?? null);
  }, [presence]);
  return <p data-testid="seen-presence">{seen}</p>;
}
function Page() {
  return useSession().current ? (
    <>
      <ProfilePage />
      <SeenPresence />
    </>
  ) : null;
}
async function mount() {
  render(
    <SessionProvider client={backend.client}>
      <feedback.Provider>
        <Page />
      </feedback.Provider>
    </SessionProvider>,
  );
  await screen.findByRole('heading', { name: 'Mi perfil' });
  await waitFor(() => expect((screen.getByLabelText(/^Teléfono personal/) as HTMLInputElement).value).toBe('+56 1'));
}
const input = (label: RegExp) => screen.getByLabelText(label) as HTMLInputElement;
const writes = () => backend.queries.filter((q) => q.op !== 'select' && q.op !== 'rpc');

describe('saving', () => {
  test('sends the four writes with trimmed values, blanks as null, and a zone even when none was stored', async () => {
    await mount();
    fireEvent.change(input(/^Nombre completo/), { target: { value: '  Ana María Pérez ' } });
    fireEvent.change(input(/^Teléfono personal/), { target: { value: '   ' } });
    fireEvent.change(input(/^Teléfono laboral en Alfa/), { target: { value: ' +56 2 ' } });
    fireEvent.click(screen.getByLabelText('Mostrar teléfono laboral en el directorio'));
    fireEvent.click(screen.getByRole('button', { name: 'Guardar cambios' }));
    await waitFor(() => expect(toast).toHaveBeenCalledWith('Perfil actualizado'));
    const [profile, privateRow, membership, contact] = writes();
    expect(profile).toMatchObject({
      table: 'profiles',
      op: 'update',
      filters: { id: 'u1' },
      values: { full_name: 'Ana María Pérez', status_text: null, timezone: expect.stringMatching(/.+/) },
    });
    expect(privateRow).toMatchObject({ table: 'profile_private', op: 'upsert', values: { id: 'u1', phone: null } });
    expect(membership).toMatchObject({
      table: 'memberships',
      op: 'update',
      filters: { id: 'm1' },
      values: { show_phone: false },
    });
    expect(contact).toMatchObject({
      table: 'member_contacts',
      op: 'upsert',
      values: { membership_id: 'm1', org_id: 'o1', user_id: 'u1', work_phone: '+56 2' },
    });
  });

  test('a name of blanks alone is refused before anything is written', async () => {
    await mount();
    fireEvent.change(input(/^Nombre completo/), { target: { value: '   ' } });
    fireEvent.click(screen.getByRole('button', { name: 'Guardar cambios' }));
    await waitFor(() => expect(toast).toHaveBeenCalledWith('El nombre debe tener al menos 2 caracteres.', 'danger'));
    expect(writes()).toEqual([]);
  });

  test('the first failure in order is shown and the success toast is not', async () => {
    world.fail = {
      'member_contacts.upsert': 'new row violates row-level security policy for table "member_contacts"',
      'profile_private.upsert': 'Failed to fetch',
    };
    await mount();
    fireEvent.click(screen.getByRole('button', { name: 'Guardar cambios' }));
    await waitFor(() => expect(toast).toHaveBeenCalled());
    expect(toast.mock.calls).toEqual([['Sin conexión con el servidor. Revisa tu conexión a internet.', 'danger']]);
  });

  test('a reload of the profile does not throw away edits in progress', async () => {
    await mount();
    fireEvent.change(input(/^Nombre completo/), { target: { value: 'Escribiendo' } });
    world.profile = { ...world.profile, presence: 'busy' };
    backend.membershipChange('me:u1');
    await waitFor(() => expect(screen.getByTestId('seen-presence')).toHaveTextContent('busy'));
    expect(input(/^Nombre completo/).value).toBe('Escribiendo');
  });
});

describe('the picture', () => {
  const choose = (file: File) => fireEvent.change(screen.getByTestId('avatar-input'), { target: { files: [file] } });
  const png = (name: string) => new File([new Uint8Array([137, 80, 78, 71])], name, { type: 'image/png' });

  test('a good picture is uploaded under the user, then the earlier one is removed', async () => {
    await mount();
    choose(png('Yo.PNG'));
    await waitFor(() => expect(toast).toHaveBeenCalledWith('Fotografía actualizada'));
    const upload = backend.storageCalls.find((c) => c.method === 'upload')!;
    expect(upload.bucket).toBe('avatars');
    expect(upload.args[0]).toMatch(/^u1\/[0-9a-f-]{36}\.png$/);
    expect(world.profile.avatar_path).toBe(upload.args[0]);
    expect(backend.storageCalls.filter((c) => c.method === 'remove').map((c) => c.args[0])).toEqual([['u1/old.png']]);
  });

  test('a failed profile update keeps the earlier picture and drops the new object', async () => {
    world.fail = { 'profiles.update': 'permission denied for table profiles' };
    await mount();
    choose(png('nueva.png'));
    await waitFor(() => expect(toast).toHaveBeenCalledWith('No tienes permiso para realizar esta acción.', 'danger'));
    const uploaded = backend.storageCalls.find((c) => c.method === 'upload')!.args[0];
    expect(backend.storageCalls.filter((c) => c.method === 'remove').map((c) => c.args[0])).toEqual([[uploaded]]);
    expect(world.profile.avatar_path).toBe('u1/old.png');
  });

  test.each([
    ['a PDF', new File(['%PDF'], 'a.pdf', { type: 'application/pdf' })],
    ['a picture over 5 MB', new File([new Uint8Array(5_242_881)], 'big.png', { type: 'image/png' })],
  ])('%s is refused before any upload', async (_name, file) => {
    await mount();
    choose(file);
    await waitFor(() => expect(toast).toHaveBeenCalledWith('Usa una imagen de hasta 5 MB.', 'danger'));
    expect(backend.storageCalls.filter((c) => c.method === 'upload')).toEqual([]);
  });
});

describe('sessions', () => {
  test('one session: its row, and closing the others is not offered', async () => {
    await mount();
    expect(await screen.findByText('Mac · 127.0.0.1')).toBeInTheDocument();
    expect(screen.getByText(/^Activa hace/)).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Cerrar las demás' })).toBeDisabled();
  });

  test('closing the others asks, ends them with scope others and reloads the list', async () => {
    world.sessions = [
      ...world.sessions,
      { id: 's2', user_agent: null, ip: null, created_at: new Date().toISOString(), updated_at: null },
    ];
    await mount();
    const button = await screen.findByRole('button', { name: 'Cerrar las demás' });
    await waitFor(() => expect(button).not.toBeDisabled());
    expect(screen.getByText('Dispositivo')).toBeInTheDocument();
    fireEvent.click(button);
    await waitFor(() => expect(toast).toHaveBeenCalledWith('Sesiones cerradas'));
    expect(backend.signOuts).toEqual(['others']);
    expect(backend.queries.filter((q) => q.table === 'my_sessions')).toHaveLength(2);
  });
});

describe('password', () => {
  test.each([
    ['breaks the rule', 'corta', 'corta', 'Al menos 10 caracteres.'],
    ['differs from its confirmation', 'Abcdefghi1', 'Abcdefghi2', 'Las contraseñas no coinciden.'],
  ])('a new password that %s is not sent', async (_name, password, confirmation, message) => {
    await mount();
    fireEvent.change(input(/^Nueva contraseña/), { target: { value: password } });
    fireEvent.change(input(/^Confirmar/), { target: { value: confirmation } });
    fireEvent.click(screen.getByRole('button', { name: 'Cambiar' }));
    expect(await screen.findByRole('alert')).toHaveTextContent(message);
    expect(backend.authCalls).toEqual([]);
  });
});
