import { useState, type ReactNode } from 'react';
import { act, fireEvent, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import { RoomContext } from '@livekit/components-react';
import { fakeFeedback } from '@ui/foundation/src/testing/fakeFeedback';
import { ChatPanel } from './ChatPanel';
import { useChatUnread } from './useChat';
import { FakeParticipant, FakeRoom } from './fakeRoom';

const HINT = 'Los mensajes son visibles para quienes están en la llamada y no se guardan.';

function setup() {
  const room = new FakeRoom();
  const ana = new FakeParticipant('u-ana', 'Ana Pérez');
  room.join(ana);
  const feedback = fakeFeedback();
  const wrap = (children: ReactNode) => (
    <feedback.Provider>
      <RoomContext.Provider value={room.room}>{children}</RoomContext.Provider>
    </feedback.Provider>
  );
  return { room, ana, feedback, wrap };
}

// The call view's part of the chat: the badge, and the panel while it is open.
function CallChat() {
  const [open, setOpen] = useState(false);
  const unread = useChatUnread(open);
  return (
    <>
      <button onClick={() => setOpen((o) => !o)}>Chat</button>
      <output aria-label="sin leer">{unread}</output>
      {open && <ChatPanel />}
    </>
  );
}

const messages = () => screen.queryAllByText((_, el) => el?.hasAttribute('data-chat-message') ?? false);

describe('the in-call chat', () => {
  it('shows a message from a text stream on lk.chat under its sender, with the time', async () => {
    const { room, wrap } = setup();
    render(wrap(<ChatPanel />));
    expect(screen.getByText(HINT)).toBeInTheDocument();
    await act(async () =>
      room.deliverText('u-ana', 's1', 'Hola\na todos', 'lk.chat', new Date(2026, 2, 2, 9, 5).getTime()),
    );
    const entry = await screen.findByText((_, el) => el?.hasAttribute('data-chat-message') ?? false);
    expect(within(entry).getByText('Ana Pérez')).toBeInTheDocument();
    expect(entry).toHaveTextContent('Ana Pérez · 09:05');
    expect(within(entry).getByText(/Hola/).textContent).toBe('Hola\na todos');
    expect(screen.queryByText(HINT)).not.toBeInTheDocument();
  });

  it('names a sender who is no longer in the room "Participante"', async () => {
    const { room, wrap } = setup();
    render(wrap(<ChatPanel />));
    await act(async () => room.deliverText('u-gone', 's1', 'Adiós'));
    expect(await screen.findByText('Participante')).toBeInTheDocument();
  });

  it('shows a message that came both as a stream and as an older data message once; drops marked copies', async () => {
    const { room, wrap } = setup();
    render(wrap(<ChatPanel />));
    await act(async () => room.deliverText('u-ana', 's1', 'Una vez'));
    await screen.findByText('Una vez');
    await act(async () => {
      room.deliverLegacy('u-ana', { id: 's1', timestamp: Date.now(), message: 'Una vez' });
      room.deliverLegacy('u-ana', { id: 's2', timestamp: Date.now(), message: 'Copia marcada', ignoreLegacy: true });
      room.deliverLegacy('u-ana', { id: 's3', timestamp: Date.now(), message: 'Cliente antiguo' });
    });
    await screen.findByText('Cliente antiguo');
    expect(messages().map((m) => m.lastChild?.textContent)).toEqual(['Una vez', 'Cliente antiguo']);
  });

  it('sends the trimmed text on both topics, shows it as the own message and empties the input', async () => {
    const { room, wrap } = setup();
    render(wrap(<ChatPanel />));
    const input = screen.getByRole('textbox', { name: 'Mensaje de la reunión' });
    expect(input).toHaveFocus();
    await userEvent.type(input, '  Buenos días  {Enter}');
    await screen.findByText('Buenos días');
    expect(input).toHaveValue('');
    expect(room.localParticipant.sentTexts).toEqual([{ text: 'Buenos días', options: { topic: 'lk.chat' } }]);
    const [legacy] = room.localParticipant.published;
    expect(legacy!.options).toEqual({ reliable: true, topic: 'lk-chat-topic', destinationIdentities: undefined });
    expect(JSON.parse(new TextDecoder().decode(legacy!.payload))).toMatchObject({
      id: 'stream-1',
      message: 'Buenos días',
      ignoreLegacy: true,
    });
    expect(messages()[0]).toHaveTextContent('Yo · ');
  });

  it.each([
    { name: 'spaces only', text: '   ', via: 'Enter' },
    { name: 'nothing', text: '', via: 'button' },
  ])('sends $name and keeps the input as it is', async ({ text, via }) => {
    const { room, wrap } = setup();
    render(wrap(<ChatPanel />));
    const input = screen.getByRole('textbox', { name: 'Mensaje de la reunión' });
    fireEvent.change(input, { target: { value: text } });
    if (via === 'Enter') fireEvent.submit(input.closest('form')!);
    else await userEvent.click(screen.getByRole('button', { name: 'Enviar' }));
    expect(room.localParticipant.sentTexts).toEqual([]);
    expect(input).toHaveValue(text);
  });

  it('keeps the text of a message that could not be sent and says so', async () => {
    const { room, wrap, feedback } = setup();
    room.localParticipant.sendFailure = new Error('data channel closed');
    render(wrap(<ChatPanel />));
    const input = screen.getByRole('textbox', { name: 'Mensaje de la reunión' });
    await userEvent.type(input, 'No llega{Enter}');
    expect(feedback.toast).toHaveBeenCalledWith('No se pudo enviar el mensaje. Inténtalo de nuevo.', 'danger');
    expect(input).toHaveValue('No llega');
    expect(screen.getByRole('button', { name: 'Enviar' })).toBeEnabled();
  });

  it('takes 1,000 characters and no more', async () => {
    const { wrap } = setup();
    render(wrap(<ChatPanel />));
    const input = screen.getByRole('textbox', { name: 'Mensaje de la reunión' });
    await userEvent.click(input);
    await userEvent.paste('x'.repeat(1001));
    expect((input as HTMLInputElement).value).toHaveLength(1000);
  });
});

describe('the unread count', () => {
  it('counts messages from others while the panel is closed; opening shows them and clears it', async () => {
    const { room, wrap } = setup();
    render(wrap(<CallChat />));
    const unread = screen.getByRole('status', { name: 'sin leer' });
    await act(async () => {
      room.deliverText('u-ana', 's1', 'Uno');
      room.deliverText('u-ana', 's2', 'Dos');
    });
    await screen.findByText('2');
    await userEvent.click(screen.getByRole('button', { name: 'Chat' }));
    expect(unread).toHaveTextContent('0');
    expect(screen.getByText('Uno')).toBeInTheDocument();
    expect(screen.getByText('Dos')).toBeInTheDocument();
  });

  it('does not count own messages or messages read in the open panel, and keeps them across reopening', async () => {
    const { room, wrap } = setup();
    render(wrap(<CallChat />));
    const unread = screen.getByRole('status', { name: 'sin leer' });
    await userEvent.click(screen.getByRole('button', { name: 'Chat' }));
    await act(async () => room.deliverText('u-ana', 's1', 'Leído'));
    await userEvent.type(screen.getByRole('textbox', { name: 'Mensaje de la reunión' }), 'Mío{Enter}');
    await screen.findByText('Mío');
    await userEvent.click(screen.getByRole('button', { name: 'Chat' }));
    expect(unread).toHaveTextContent('0');
    await act(async () => room.deliverText('u-ana', 's2', 'Nuevo'));
    await screen.findByText('1');
    await userEvent.click(screen.getByRole('button', { name: 'Chat' }));
    expect(messages().map((m) => m.lastChild?.textContent)).toEqual(['Leído', 'Mío', 'Nuevo']);
  });

  it('does not count an own message that is delivered after the panel was closed', async () => {
    const { room, wrap } = setup();
    let release!: () => void;
    room.localParticipant.sendGate = new Promise((ok) => (release = ok));
    render(wrap(<CallChat />));
    await userEvent.click(screen.getByRole('button', { name: 'Chat' }));
    await userEvent.type(screen.getByRole('textbox', { name: 'Mensaje de la reunión' }), 'Me voy{Enter}');
    await userEvent.click(screen.getByRole('button', { name: 'Chat' }));
    await act(async () => {
      release();
      room.deliverText('u-ana', 's9', 'Vale');
    });
    await screen.findByText('1');
    await userEvent.click(screen.getByRole('button', { name: 'Chat' }));
    expect(messages().map((m) => m.lastChild?.textContent)).toEqual(['Me voy', 'Vale']);
  });

  it('starts empty in a new room, as after leaving and joining again', async () => {
    const first = setup();
    const { unmount } = render(first.wrap(<ChatPanel />));
    await act(async () => first.room.deliverText('u-ana', 's1', 'Antes'));
    await screen.findByText('Antes');
    unmount();
    const second = setup();
    render(second.wrap(<ChatPanel />));
    expect(screen.getByText(HINT)).toBeInTheDocument();
  });
});
