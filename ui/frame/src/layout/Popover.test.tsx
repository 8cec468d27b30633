import { act, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, beforeEach, expect, test, vi } from 'vitest';
import { Popover } from './Popover';

function Menu({ onClose }: { onClose?: () => void }) {
  const [open, setOpen] = useState(false);
  return (
    <div>
      <p>fuera</p>
      <div className="relative">
        <button type="button" onClick={() => setOpen((o) => !o)}>
          abrir
        </button>
        <Popover
          open={open}
          onClose={() => {
            onClose?.();
            setOpen(false);
          }}
          label="menú"
        >
          <button type="button">dentro</button>
        </Popover>
      </div>
    </div>
  );
}

// The outside-press listener starts on a timer of the next turn; the test runs that turn itself.
beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
});
afterEach(() => {
  vi.useRealTimers();
});
const nextTurn = () =>
  act(() => {
    vi.advanceTimersByTime(0);
  });

test('closes on an outside press and on Escape, not on a press inside', () => {
  const onClose = vi.fn();
  render(<Menu onClose={onClose} />);
  fireEvent.click(screen.getByText('abrir'));
  nextTurn();
  fireEvent.mouseDown(screen.getByText('dentro'));
  expect(screen.getByRole('dialog', { name: 'menú' })).toBeInTheDocument();
  fireEvent.mouseDown(screen.getByText('fuera'));
  expect(screen.queryByRole('dialog')).toBeNull();

  fireEvent.click(screen.getByText('abrir'));
  nextTurn();
  fireEvent.keyDown(window, { key: 'Escape' });
  expect(screen.queryByRole('dialog')).toBeNull();
  expect(onClose).toHaveBeenCalledTimes(2);
});

test('the press that opens it does not close it, and a press on the trigger of an open menu just closes it', () => {
  render(<Menu />);
  const trigger = screen.getByText('abrir');
  fireEvent.mouseDown(trigger);
  fireEvent.click(trigger);
  expect(screen.getByRole('dialog')).toBeInTheDocument();
  nextTurn();
  fireEvent.mouseDown(trigger);
  fireEvent.click(trigger);
  nextTurn();
  expect(screen.queryByRole('dialog')).toBeNull();
});
