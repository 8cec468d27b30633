import type { ReactNode } from 'react';
import { act, fireEvent, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import { RoomContext } from '@livekit/components-react';
import type { Backend } from '@ui/foundation/src/backend/service';
import { BackendProvider } from '@ui/foundation/src/backend/BackendProvider';
import { FakeClient, type FakeAnswer } from '@ui/foundation/src/testing/fakeClient';
import { fakeFeedback } from '@ui/foundation/src/testing/fakeFeedback';
import { ParticipantsPanel } from './ParticipantsPanel';
import { EndForAllButton } from './EndForAllButton';
import { FakeParticipant, FakeRoom } from './fakeRoom';

type Step = { call: string; body: unknown };

// The backend client of these tests: procedure calls and token-function calls go to one log, in
// order, answered by the test.
function backend(answers: { rpc?: FakeAnswer; token?: { error: unknown } } = {}) {
  const log: Step[] = [];
  const fake = new FakeClient((q) => {
    log.push({ call: q.table, body: q.values });
    return answers.rpc ?? { data: null };
  });
  const client = {
    ...fake.client,
    functions: {
      invoke: async (name: string, options: { body: unknown }) => {
        log.push({ call: name, body: options.body });
        return answers.token ? { data: null, error: answers.token.error } : { data: {}, error: null };
      },
    },
  } as unknown as Backend;
  return { client, log };
}

const refused = (error: string) => ({
  error: { name: 'FunctionsHttpError', context: new Response(JSON.stringify({ error }), { status: 403 }) },
});

function person(identity: string, name: string, mic: 'on' | 'muted' | 'none', metadata = '') {
  const p = new FakeParticipant(identity, name, false, metadata);
  if (mic !== 'none') p.publications.set('microphone', { trackSid: `TR_${identity}`, isMuted: mic === 'muted' });
  return p;
}

function mount(options: { isHost?: boolean; answers?: Parameters<typeof backend>[0]; confirm?: boolean } = {}) {
  const room = new FakeRoom(new FakeParticipant('u-host', 'Carla', true, '{"host":true}'));
  room.localParticipant.publications.set('microphone', { trackSid: 'TR_me', isMuted: false });
  const ana = person('u-ana', 'Ana', 'on');
  const bea = person('u-bea', 'Bea', 'muted');
  const guest = person('guest-7f3a', 'Invitada', 'none', '{"guest":true}');
  for (const p of [ana, bea, guest]) room.join(p);
  const { client, log } = backend(options.answers);
  const feedback = fakeFeedback(options.confirm ?? true);
  const wrap = (children: ReactNode) => (
    <BackendProvider client={client}>
      <feedback.Provider>
        <RoomContext.Provider value={room.room}>{children}</RoomContext.Provider>
      </feedback.Provider>
    </BackendProvider>
  );
  render(wrap(<ParticipantsPanel meetingId="m-1" isHost={options.isHost ?? true} />));
  return { room, ana, bea, guest, log, feedback };
}

const row = (identity: string) => document.querySelector(`li[data-participant="${identity}"]`) as HTMLElement;
const buttons = (identity: string) =>
  within(row(identity))
    .queryAllByRole('button')
    .map((b) => b.getAttribute('aria-label'));

describe('ParticipantsPanel', () => {
  it('lists the local participant first, with its marks, and the others in the room order', () => {
    mount();
    const rows = [...document.querySelectorAll('li[data-participant]')].map((li) =>
      li.getAttribute('data-participant'),
    );
    expect(rows).toEqual(['u-host', 'u-ana', 'u-bea', 'guest-7f3a']);
    expect(within(row('u-host')).getByText('Carla (tú)')).toBeInTheDocument();
    expect(within(row('u-host')).getByRole('img', { name: 'Anfitrión' })).toBeInTheDocument();
    expect(within(row('guest-7f3a')).getByText('Externo')).toBeInTheDocument();
  });

  it.each([
    { who: 'u-host', host: true, buttons: [], micOff: false, slider: false },
    { who: 'u-ana', host: true, buttons: ['Silenciar a Ana', 'Quitar a Ana'], micOff: false, slider: true },
    { who: 'u-bea', host: true, buttons: ['Quitar a Bea'], micOff: true, slider: true },
    { who: 'guest-7f3a', host: true, buttons: ['Quitar a Invitada'], micOff: true, slider: true },
    { who: 'u-ana', host: false, buttons: [], micOff: false, slider: true },
    { who: 'u-bea', host: false, buttons: [], micOff: true, slider: true },
  ])('shows $who to a host=$host with $buttons', ({ who, host, buttons: expected, micOff, slider }) => {
    mount({ isHost: host });
    expect(buttons(who)).toEqual(expected);
    expect(within(row(who)).queryByRole('img', { name: 'Micrófono apagado' }) !== null).toBe(micOff);
    expect(within(row(who)).queryByRole('slider') !== null).toBe(slider);
  });

  it('shows a participant whose metadata is not JSON without crown or tag', () => {
    const { room } = mount();
    act(() => room.join(person('u-odd', 'Raro', 'on', '{host:true')));
    expect(within(row('u-odd')).queryByRole('img', { name: 'Anfitrión' })).toBeNull();
    expect(within(row('u-odd')).queryByText('Externo')).toBeNull();
  });

  it('follows the room: a newcomer gets a row, a mute hides the mute button', () => {
    const { room, ana } = mount();
    act(() => room.join(person('u-dan', 'Dan', 'on')));
    expect(buttons('u-dan')).toEqual(['Silenciar a Dan', 'Quitar a Dan']);
    act(() => {
      ana.publications.get('microphone')!.isMuted = true;
      room.emit('trackMuted', ana.publications.get('microphone'), ana);
    });
    expect(buttons('u-ana')).toEqual(['Quitar a Ana']);
  });

  it('mutes through the token function with the microphone track', async () => {
    const { log, feedback } = mount();
    await userEvent.click(screen.getByRole('button', { name: 'Silenciar a Ana' }));
    expect(log).toEqual([
      {
        call: 'livekit-token',
        body: { meeting_id: 'm-1', action: 'mute', identity: 'u-ana', track_sid: 'TR_u-ana', muted: true },
      },
    ]);
    expect(feedback.toast).toHaveBeenCalledWith('Ana silenciado');
  });

  it('shows a refused mute as a danger toast with its message', async () => {
    const { feedback } = mount({ answers: { token: refused('Sólo el anfitrión puede hacerlo') } });
    await userEvent.click(screen.getByRole('button', { name: 'Silenciar a Ana' }));
    expect(feedback.toast).toHaveBeenCalledWith('Sólo el anfitrión puede hacerlo', 'danger');
  });

  it('asks before removing, and removes a member through the token function only', async () => {
    const { log, feedback } = mount();
    await userEvent.click(screen.getByRole('button', { name: 'Quitar a Ana' }));
    expect(feedback.confirm).toHaveBeenCalledWith({
      title: 'Quitar de la llamada',
      text: 'Ana saldrá de la llamada. Podrá volver a entrar si sigue invitado.',
      confirmLabel: 'Quitar',
      danger: true,
    });
    expect(log).toEqual([{ call: 'livekit-token', body: { meeting_id: 'm-1', action: 'remove', identity: 'u-ana' } }]);
    expect(feedback.toast).toHaveBeenCalledWith('Ana salió de la llamada');
  });

  it('withdraws a guest first with the id behind "guest-", then removes them from the room', async () => {
    const { log, feedback } = mount();
    await userEvent.click(screen.getByRole('button', { name: 'Quitar a Invitada' }));
    expect(log).toEqual([
      { call: 'decide_guest', body: { p_guest: '7f3a', p_action: 'remove' } },
      { call: 'livekit-token', body: { meeting_id: 'm-1', action: 'remove', identity: 'guest-7f3a' } },
    ]);
    expect(feedback.toast).toHaveBeenCalledWith('Invitada salió de la llamada');
  });

  it('stops when the backend refuses the guest decision: the guest stays in the room', async () => {
    const { log, feedback } = mount({
      answers: { rpc: { error: { message: 'new row violates row-level security policy', code: '42501' } } },
    });
    await userEvent.click(screen.getByRole('button', { name: 'Quitar a Invitada' }));
    expect(log.map((s) => s.call)).toEqual(['decide_guest']);
    expect(feedback.toast).toHaveBeenCalledWith('No tienes permiso para realizar esta acción.', 'danger');
  });

  it('shows a refused removal with its message and nothing else', async () => {
    const { feedback } = mount({ answers: { token: refused('No puedes quitar a esta persona') } });
    await userEvent.click(screen.getByRole('button', { name: 'Quitar a Ana' }));
    expect(feedback.toast).toHaveBeenCalledTimes(1);
    expect(feedback.toast).toHaveBeenCalledWith('No puedes quitar a esta persona', 'danger');
  });

  it('does nothing when the removal is not confirmed', async () => {
    const { log, feedback } = mount({ confirm: false });
    await userEvent.click(screen.getByRole('button', { name: 'Quitar a Invitada' }));
    expect(feedback.confirm).toHaveBeenCalled();
    expect(log).toEqual([]);
    expect(feedback.toast).not.toHaveBeenCalled();
  });

  it('sets a participant’s playback volume on this device, from 1 when the client has none', () => {
    const { ana } = mount();
    const slider = within(row('u-ana')).getByRole('slider', { name: 'Volumen de Ana' });
    expect(slider).toHaveValue('1');
    fireEvent.change(slider, { target: { value: '0.35' } });
    expect(ana.volume).toBe(0.35);
  });
});

describe('EndForAllButton', () => {
  function mountEnd(answers: Parameters<typeof backend>[0] = {}, confirm = true) {
    const room = new FakeRoom();
    const { client, log } = backend(answers);
    const feedback = fakeFeedback(confirm);
    const steps: string[] = [];
    const origDisconnect = room.disconnect.bind(room);
    room.disconnect = async () => {
      steps.push('disconnect');
      await origDisconnect();
    };
    render(
      <BackendProvider client={client}>
        <feedback.Provider>
          <RoomContext.Provider value={room.room}>
            <EndForAllButton
              meetingId="m-1"
              onBeforeDisconnect={() => steps.push('leaving')}
              onEnded={() => steps.push('ended')}
              onFailed={() => steps.push('failed')}
            />
          </RoomContext.Provider>
        </feedback.Provider>
      </BackendProvider>,
    );
    return { room, log, feedback, steps };
  }

  it('asks, marks the leave, ends the meeting, disconnects and leaves, in that order', async () => {
    const { log, feedback, steps } = mountEnd();
    await userEvent.click(screen.getByRole('button', { name: 'Finalizar para todos' }));
    expect(feedback.confirm).toHaveBeenCalledWith({
      title: 'Finalizar para todos',
      text: 'La llamada terminará para todos los participantes.',
      confirmLabel: 'Finalizar',
      danger: true,
    });
    expect(log).toEqual([{ call: 'livekit-token', body: { meeting_id: 'm-1', action: 'end' } }]);
    expect(steps).toEqual(['leaving', 'disconnect', 'ended']);
  });

  it('keeps the call going when the token function refuses: no disconnect, the leave undone', async () => {
    const { feedback, steps } = mountEnd({ token: refused('La reunión ya terminó') });
    await userEvent.click(screen.getByRole('button', { name: 'Finalizar para todos' }));
    expect(steps).toEqual(['leaving', 'failed']);
    expect(feedback.toast).toHaveBeenCalledWith('La reunión ya terminó', 'danger');
    expect(screen.getByRole('button', { name: 'Finalizar para todos' })).toBeEnabled();
  });

  it('does nothing when not confirmed', async () => {
    const { log, steps } = mountEnd({}, false);
    await userEvent.click(screen.getByRole('button', { name: 'Finalizar para todos' }));
    expect(log).toEqual([]);
    expect(steps).toEqual([]);
  });
});
