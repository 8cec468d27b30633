import { act, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { RoomContext } from '@livekit/components-react';
import { Room } from 'livekit-client';
import { describe, expect, test, vi } from 'vitest';
import { fakeFeedback } from '@ui/foundation/src/testing/fakeFeedback';
import { buildScreenShareOptions, type MediaCaps } from '../prefs/mediaOptions';
import { ControlButton } from './ControlButton';
import { ScreenShareControl, shareToggle } from './ScreenShareControl';

test('a control button names its shortcut in the tooltip, shows its off icon when off, and waits while pending', () => {
  const { rerender } = render(
    <ControlButton on={false} onClick={() => {}} label="Activar micrófono" shortcut="Ctrl⇧A" icon="on" offIcon="off" />,
  );
  const button = screen.getByRole('button', { name: 'Activar micrófono' });
  expect(button).toHaveAttribute('title', 'Activar micrófono (Ctrl⇧A)');
  expect(button).toHaveAttribute('aria-pressed', 'false');
  expect(button).toHaveTextContent('off');
  rerender(<ControlButton on pending onClick={() => {}} label="Silenciar micrófono" icon="on" offIcon="off" />);
  expect(screen.getByRole('button')).toHaveAttribute('title', 'Silenciar micrófono');
  expect(screen.getByRole('button')).toHaveTextContent('on');
  expect(screen.getByRole('button')).toBeDisabled();
});

describe('screen sharing', () => {
  const caps = (over: Partial<MediaCaps> = {}): MediaCaps => ({
    screenShare: true,
    systemAudio: true,
    outputSelection: true,
    ...over,
  });

  function mount(c: MediaCaps, share: (...a: unknown[]) => Promise<unknown> = async () => undefined) {
    const room = new Room();
    const spy = vi.spyOn(room.localParticipant, 'setScreenShareEnabled').mockImplementation(share as never);
    const feedback = fakeFeedback();
    render(
      <feedback.Provider>
        <RoomContext.Provider value={room}>
          <p>fuera</p>
          <ScreenShareControl caps={c} />
        </RoomContext.Provider>
      </feedback.Provider>,
    );
    return { spy, toast: feedback.toast };
  }

  test('without display capture the control is disabled and says why', () => {
    mount(caps({ screenShare: false }));
    expect(screen.getByRole('button', { name: 'Compartir pantalla (no disponible en este sistema)' })).toBeDisabled();
    expect(screen.getByTitle('Este sistema no permite compartir pantalla desde la app')).toBeInTheDocument();
  });

  test('the menu opens from the button and the shortcut event, and closes on a press outside', async () => {
    mount(caps({ systemAudio: false }));
    await userEvent.click(screen.getByRole('button', { name: 'Compartir pantalla' }));
    const menu = screen.getByRole('menu');
    expect(menu).toHaveTextContent(
      'Este sistema no permite compartir el audio del equipo; sólo se comparte la imagen.',
    );
    expect(screen.getAllByRole('menuitem').map((i) => i.textContent)).toEqual([
      'Texto y documentosMáxima nitidez (1080p, 15 fps). Presentaciones, hojas de cálculo, código.',
      'Video y movimientoMáxima fluidez (720p, 30 fps). Videos, animaciones, diseño.',
    ]);
    await userEvent.click(screen.getByText('fuera'));
    expect(screen.queryByRole('menu')).toBeNull();
    act(() => {
      shareToggle.emit();
    });
    expect(screen.getByRole('menu')).toBeInTheDocument();
    act(() => {
      shareToggle.emit();
    });
    expect(screen.queryByRole('menu')).toBeNull();
  });

  test('choosing a mode shares with its options, system audio only when ticked, and closes the menu', async () => {
    const { spy } = mount(caps());
    await userEvent.click(screen.getByRole('button', { name: 'Compartir pantalla' }));
    await userEvent.click(screen.getByRole('checkbox', { name: 'Compartir también el audio del equipo' }));
    await userEvent.click(screen.getByRole('menuitem', { name: /Video y movimiento/ }));
    const { capture, publish } = buildScreenShareOptions('motion', true);
    expect(spy).toHaveBeenCalledWith(true, capture, publish);
    expect(screen.queryByRole('menu')).toBeNull();
  });

  test.each([
    ['a cancelled picker', 'NotAllowedError', []],
    [
      'a capture that fails',
      'NotReadableError',
      [['La grabación de pantalla está en uso por otra aplicación o no responde.', 'danger']],
    ],
  ])('%s leaves the menu open with its toasts: %j', async (_, name, toasts) => {
    const { toast } = mount(caps(), async () => {
      throw Object.assign(new Error('x'), { name });
    });
    await userEvent.click(screen.getByRole('button', { name: 'Compartir pantalla' }));
    await userEvent.click(screen.getByRole('menuitem', { name: /Texto y documentos/ }));
    expect(toast.mock.calls).toEqual(toasts);
    expect(screen.getByRole('menu')).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: 'Abrir Ajustes del Sistema' })).toBeNull();
    for (const item of screen.getAllByRole('menuitem')) expect(item).toBeEnabled();
  });
});
