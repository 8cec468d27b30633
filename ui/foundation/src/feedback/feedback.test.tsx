import { act, fireEvent, render, renderHook, screen } from '@testing-library/react';
import { afterEach, describe, expect, test, vi } from 'vitest';
import { FeedbackProvider, useFeedback, type Feedback } from '.';

afterEach(() => vi.useRealTimers());

function mount() {
  let feedback!: Feedback;
  function Probe() {
    feedback = useFeedback();
    return null;
  }
  render(
    <FeedbackProvider>
      <Probe />
    </FeedbackProvider>,
  );
  return () => feedback;
}

describe('confirm', () => {
  test.each([
    ['the confirm button', () => fireEvent.click(screen.getByRole('button', { name: 'Borrar' })), true],
    ['Cancelar', () => fireEvent.click(screen.getByRole('button', { name: 'Cancelar' })), false],
    ['the close button', () => fireEvent.click(screen.getByRole('button', { name: 'Cerrar' })), false],
    ['Escape', () => fireEvent.keyDown(window, { key: 'Escape' }), false],
    ['a press on the backdrop', () => fireEvent.mouseDown(screen.getByRole('dialog').parentElement!), false],
  ])('%s resolves %s', async (_, act_, expected) => {
    const feedback = mount();
    let answer: Promise<boolean>;
    act(() => {
      answer = feedback().confirm({ title: 'Borrar archivo', text: 'No se puede deshacer.', confirmLabel: 'Borrar' });
    });
    expect(screen.getByRole('dialog', { name: 'Borrar archivo' })).toHaveTextContent('No se puede deshacer.');
    act(act_);
    await expect(answer!).resolves.toBe(expected);
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  test('the danger flag makes the confirm button red; without a label it reads "Confirmar"', () => {
    const feedback = mount();
    act(() => {
      void feedback().confirm({ title: 'Salir', danger: true });
    });
    expect(screen.getByRole('button', { name: 'Confirmar' })).toHaveAttribute('data-variant', 'danger');
  });

  test('the confirm button takes the focus once the dialog opens', async () => {
    vi.useFakeTimers();
    const feedback = mount();
    act(() => {
      void feedback().confirm({ title: 'Salir' });
    });
    await act(async () => {
      vi.advanceTimersByTime(30);
    });
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Confirmar' }));
  });

  test('a newer confirmation takes the dialog and the older caller hears no', async () => {
    const feedback = mount();
    let first: Promise<boolean>;
    let second: Promise<boolean>;
    act(() => {
      first = feedback().confirm({ title: 'Primera' });
    });
    act(() => {
      second = feedback().confirm({ title: 'Segunda' });
    });
    await expect(first!).resolves.toBe(false);
    expect(screen.getByRole('dialog', { name: 'Segunda' })).toBeInTheDocument();
    act(() => fireEvent.click(screen.getByRole('button', { name: 'Confirmar' })));
    await expect(second!).resolves.toBe(true);
  });
});

describe('toast', () => {
  test('plain toasts last 4.2 s, toasts with an action 15 s; the newest is at the bottom', () => {
    vi.useFakeTimers();
    const feedback = mount();
    act(() => {
      feedback().toast('Perfil actualizado');
      feedback().toast('Archivo borrado', 'info', { label: 'Deshacer', run: () => {} });
    });
    expect(screen.getAllByRole('status').map((t) => t.firstChild?.textContent)).toEqual([
      'Perfil actualizado',
      'Archivo borrado',
    ]);
    act(() => {
      vi.advanceTimersByTime(4199);
    });
    expect(screen.getByText('Perfil actualizado')).toBeInTheDocument();
    act(() => {
      vi.advanceTimersByTime(1);
    });
    expect(screen.queryByText('Perfil actualizado')).toBeNull();
    act(() => {
      vi.advanceTimersByTime(15000 - 4200 - 1);
    });
    expect(screen.getByText('Archivo borrado')).toBeInTheDocument();
    act(() => {
      vi.advanceTimersByTime(1);
    });
    expect(screen.queryByText('Archivo borrado')).toBeNull();
  });

  test('the same sentence again shows once and stays its time from the last call; others still stack', () => {
    vi.useFakeTimers();
    const feedback = mount();
    const microphone = 'No se encontró ningún micrófono.';
    act(() => {
      feedback().toast(microphone, 'danger');
      feedback().toast('No se encontró ninguna cámara.', 'danger');
      feedback().toast(microphone, 'danger');
      feedback().toast(microphone, 'info');
    });
    expect(screen.getAllByRole('status').map((t) => t.firstChild?.textContent)).toEqual([
      microphone,
      'No se encontró ninguna cámara.',
      microphone,
    ]);
    act(() => {
      vi.advanceTimersByTime(3000);
      feedback().toast(microphone, 'danger');
      vi.advanceTimersByTime(4199);
    });
    expect(screen.getAllByText(microphone)).toHaveLength(1);
    act(() => {
      vi.advanceTimersByTime(1);
    });
    expect(screen.queryByText(microphone)).toBeNull();
    act(() => feedback().toast(microphone, 'danger'));
    expect(screen.getAllByText(microphone)).toHaveLength(1);
  });

  test('pressing the action runs it and removes the toast at once', () => {
    const run = vi.fn();
    const feedback = mount();
    act(() => feedback().toast('Mensaje borrado', 'success', { label: 'Deshacer', run }));
    fireEvent.click(screen.getByRole('button', { name: 'Deshacer' }));
    expect(run).toHaveBeenCalledOnce();
    expect(screen.queryByText('Mensaje borrado')).toBeNull();
  });

  test.each([
    ['success', 'bg-chrome'],
    ['danger', 'bg-danger'],
    ['info', 'bg-surface'],
  ] as const)('tone %s is drawn with %s', (tone, cls) => {
    const feedback = mount();
    act(() => feedback().toast('Hecho', tone));
    expect(screen.getByRole('status')).toHaveClass(cls);
  });
});

test('outside the provider confirm says no and toast does nothing', async () => {
  const { result } = renderHook(() => useFeedback());
  await expect(result.current.confirm({ title: 'x' })).resolves.toBe(false);
  expect(() => result.current.toast('x')).not.toThrow();
});
