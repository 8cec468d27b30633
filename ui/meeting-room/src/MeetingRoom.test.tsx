import { act, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { MemoryRouter, Route, Routes, useLocation } from 'react-router-dom';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import type { Backend } from '@ui/foundation/src/backend/service';
import { BackendProvider } from '@ui/foundation/src/backend/BackendProvider';
import { FakeClient, type FakeQuery } from '@ui/foundation/src/testing/fakeClient';
import { fakeFeedback } from '@ui/foundation/src/testing/fakeFeedback';
import type { Meeting } from '@ui/meetings/src';
import type { CallViewProps } from './call/CallView';
import { FakeCallRoom } from './call/fakeCallRoom';
import { CONNECT_TIMEOUT_MS } from './call/useRoomAttempt';
import { CALL_PREFS_KEY } from './prefs/callPrefs';
import { MeetingRoomPage } from './MeetingRoom';

const meeting: Meeting = {
  id: 'm1',
  org_id: 'o1',
  title: 'Revisión semanal',
  description: null,
  status: 'live',
  scheduled_start: null,
  scheduled_end: null,
  host_id: 'u1',
  invite_code: 'abcdefabcdefabcdefab',
  event_id: null,
  ended_at: null,
};
const grant = { url: 'ws://media.test', token: 'tok-1', title: 'Revisión semanal', is_host: false };

type TokenAnswer = { data?: unknown; error?: unknown };
const refusal = (error: string, code = 'denied'): TokenAnswer => ({
  error: { name: 'FunctionsHttpError', context: new Response(JSON.stringify({ error, code }), { status: 409 }) },
});

let fake: FakeClient;
let row: Meeting | null;
let tokenAnswers: TokenAnswer[];
let tokenCalls: unknown[];
let rooms: FakeCallRoom[];
let feedback: ReturnType<typeof fakeFeedback>;

function client(): Backend {
  const base = fake.client as unknown as Record<string, unknown>;
  return {
    ...base,
    functionsUrl: new URL('http://backend.test/functions/v1'),
    functions: {
      invoke: async (name: string, options: { body: unknown }) => {
        tokenCalls.push({ name, body: options.body });
        return { data: null, error: null, ...(tokenAnswers.shift() ?? { data: grant }) };
      },
    },
  } as unknown as Backend;
}

function Where() {
  const l = useLocation();
  return <p data-testid="where">{l.pathname}</p>;
}

function StubCall({ grant: g }: CallViewProps) {
  return <p>en la llamada {g.title}</p>;
}

function mount(path = '/reuniones/m1/sala') {
  const backend = client();
  return render(
    <BackendProvider client={backend}>
      <feedback.Provider>
        <MemoryRouter initialEntries={[path]}>
          <Routes>
            <Route
              path="/reuniones/:id/sala"
              element={
                <MeetingRoomPage
                  meetingId="m1"
                  orgId="o1"
                  callView={StubCall}
                  createRoom={(options) => {
                    const r = new FakeCallRoom(options);
                    rooms.push(r);
                    return r.room;
                  }}
                />
              }
            />
            <Route path="*" element={<Where />} />
          </Routes>
        </MemoryRouter>
      </feedback.Provider>
    </BackendProvider>,
  );
}

const join = async () => {
  const button = await screen.findByRole('button', { name: 'Unirme ahora' });
  await vi.waitFor(() => expect(button).toBeEnabled());
  await userEvent.click(button);
};

beforeEach(() => {
  vi.useFakeTimers({ shouldAdvanceTime: true });
  vi.stubGlobal('fetch', async () => new Response(null, { status: 204 }));
  row = meeting;
  tokenAnswers = [];
  tokenCalls = [];
  rooms = [];
  feedback = fakeFeedback();
  fake = new FakeClient((q: FakeQuery) => {
    if (q.table === 'meetings') return { data: row };
    if (q.table === 'meeting_participants') return { data: [] };
    return { data: null };
  });
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  localStorage.clear();
});

describe('the meeting room page', () => {
  test('shows a spinner until the meeting row is read, asking for it in the current company', async () => {
    let answer: (v: { data: Meeting }) => void = () => {};
    fake.respond = (q) => (q.table === 'meetings' ? new Promise((ok) => (answer = ok)) : { data: [] });
    mount();
    await vi.waitFor(() => expect(fake.queries).toHaveLength(1));
    expect(screen.getByTestId('room-loading')).toBeInTheDocument();
    await act(async () => answer({ data: meeting }));
    expect(await screen.findByRole('heading', { name: 'Revisión semanal' })).toBeInTheDocument();
    expect(fake.queries[0]).toMatchObject({ table: 'meetings', filters: { id: 'm1', org_id: 'o1' }, mode: 'maybe' });
  });

  test('a meeting that is not there, or not visible, says so and asks for no grant', async () => {
    row = null;
    mount();
    expect(await screen.findByRole('alert')).toHaveTextContent('La reunión no existe o no tienes acceso.');
    expect(tokenCalls).toEqual([]);
  });

  test.each([
    ['ended', 'Esta reunión ya finalizó'],
    ['cancelled', 'Esta reunión fue cancelada'],
  ] as const)('a %s meeting shows its closed screen and no lobby', async (status, text) => {
    row = { ...meeting, status };
    mount();
    expect(await screen.findByText(text)).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: 'Unirme ahora' })).toBeNull();
    await userEvent.click(screen.getByRole('button', { name: 'Volver a reuniones' }));
    expect(screen.getByTestId('where')).toHaveTextContent('/reuniones');
  });

  test('a refused join stays in the lobby with the service message', async () => {
    tokenAnswers = [refusal('La empresa agotó los minutos de video de este mes.', 'quota')];
    mount();
    await join();
    expect(await screen.findByRole('alert')).toHaveTextContent('La empresa agotó los minutos de video de este mes.');
    expect(screen.getByRole('button', { name: 'Unirme ahora' })).toBeInTheDocument();
    expect(rooms).toEqual([]);
  });

  test('a join connects with the grant, then turns on the devices of the preferences and shows the call', async () => {
    localStorage.setItem(CALL_PREFS_KEY, JSON.stringify({ video: false }));
    mount();
    await join();
    expect(await screen.findByText('Entrando a «Revisión semanal»…')).toBeInTheDocument();
    expect(tokenCalls).toEqual([{ name: 'livekit-token', body: { meeting_id: 'm1', action: 'join' } }]);
    expect(rooms[0]!.connects).toEqual([{ url: 'ws://media.test', token: 'tok-1' }]);
    await act(async () => rooms[0]!.open());
    expect(await screen.findByText('en la llamada Revisión semanal')).toBeInTheDocument();
    expect(rooms[0]!.enabled).toEqual([{ source: 'microphone', on: true }]);
  });

  test('the query audio=1 opens the lobby with the camera off without saving it', async () => {
    mount('/reuniones/m1/sala?audio=1');
    expect(await screen.findByText('Cámara apagada')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Encender cámara' })).toBeInTheDocument();
    expect(localStorage.getItem(CALL_PREFS_KEY)).toBeNull();
    await join();
    await act(async () => rooms[0]!.open());
    expect(rooms[0]!.enabled).toEqual([{ source: 'microphone', on: true }]);
  });

  test('no connection within 20 s is the timeout screen; a connection that opens later publishes nothing', async () => {
    mount();
    await join();
    await screen.findByText('Entrando a «Revisión semanal»…');
    await act(async () => {
      await vi.advanceTimersByTimeAsync(CONNECT_TIMEOUT_MS - 100);
    });
    expect(screen.queryByText('No se pudo conectar a la llamada')).toBeNull();
    await act(async () => {
      await vi.advanceTimersByTimeAsync(100);
    });
    expect(await screen.findByText('No se pudo conectar a la llamada')).toBeInTheDocument();
    const late = rooms[0]!;
    await act(async () => late.open());
    expect(late.enabled).toEqual([]);
    expect(late.disconnects).toBeGreaterThan(0);
    expect(screen.getByText('No se pudo conectar a la llamada')).toBeInTheDocument();
  });

  test('a failed connection is the timeout screen with a console warning; a refused retry says why', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    mount();
    await join();
    await screen.findByText('Entrando a «Revisión semanal»…');
    await act(async () => rooms[0]!.refuse('sin ruta'));
    expect(await screen.findByText('No se pudo conectar a la llamada')).toBeInTheDocument();
    expect(warn).toHaveBeenCalledWith(expect.stringContaining('llamada'), 'sin ruta');
    expect(rooms[0]!.disconnects).toBeGreaterThan(0);

    tokenAnswers = [refusal('La reunión ya terminó.')];
    await userEvent.click(screen.getByRole('button', { name: 'Volver a entrar' }));
    expect(await screen.findByText('Todavía no se puede volver a entrar')).toBeInTheDocument();
    expect(screen.getByText('La reunión ya terminó.')).toBeInTheDocument();

    // An accepted retry makes a fresh connection.
    await userEvent.click(screen.getByRole('button', { name: 'Volver a entrar' }));
    expect(await screen.findByText('Entrando a «Revisión semanal»…')).toBeInTheDocument();
    expect(rooms).toHaveLength(2);
    warn.mockRestore();
  });

  test('a render fault in the call shows the problem screen; "Volver a entrar" starts a fresh attempt', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    let broken = true;
    function Fragile(props: CallViewProps) {
      if (broken) throw new Error('se rompió');
      return <StubCall {...props} />;
    }
    const backend = client();
    render(
      <BackendProvider client={backend}>
        <feedback.Provider>
          <MemoryRouter initialEntries={['/reuniones/m1/sala']}>
            <Routes>
              <Route
                path="/reuniones/:id/sala"
                element={
                  <MeetingRoomPage
                    meetingId="m1"
                    orgId="o1"
                    callView={Fragile}
                    createRoom={() => {
                      const r = new FakeCallRoom();
                      rooms.push(r);
                      return r.room;
                    }}
                  />
                }
              />
            </Routes>
          </MemoryRouter>
        </feedback.Provider>
      </BackendProvider>,
    );
    await join();
    await act(async () => rooms[0]!.open());
    expect(await screen.findByText('Se produjo un problema en la llamada')).toBeInTheDocument();
    expect(screen.getByText('Puedes volver a entrar; la reunión sigue disponible para los demás.')).toBeInTheDocument();
    expect(error).toHaveBeenCalledWith('Error en la llamada', expect.objectContaining({ message: 'se rompió' }));
    expect(rooms[0]!.disconnects).toBeGreaterThan(0);
    broken = false;
    await userEvent.click(screen.getByRole('button', { name: 'Volver a entrar' }));
    await vi.waitFor(() => expect(rooms).toHaveLength(2));
    expect(tokenCalls).toHaveLength(2);
    await act(async () => rooms[1]!.open());
    expect(await screen.findByText('en la llamada Revisión semanal')).toBeInTheDocument();
    error.mockRestore();
  });

  test('leaving the page disconnects the room', async () => {
    const view = mount();
    await join();
    await act(async () => rooms[0]!.open());
    await screen.findByText('en la llamada Revisión semanal');
    view.unmount();
    expect(rooms[0]!.disconnects).toBe(1);
  });
});
