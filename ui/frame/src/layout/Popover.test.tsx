import { act, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { expect, test, vi } from 'vitest';
import { Popover } from './Popover';

function Menu({ onClose }: { onClose?: () => void }) {
  const [open, setOpen] = useState(false);
  return (
    <div>
      <p>fuera</p>
      <div className="relative">
        <button type="button" onClick={() => setOpen((o) => !o)}>abrir</button>
        <Popover open={open} onClose={() => { onClose?.(); setOpen(false); }} label="menú"><button type="button">dentro</button></Popover>
      </div>
    </div>
  );
}

const nextTurn = () => act(() => new Promise((r) => setTimeout(r, 5)));

test('closes on an outside press and on Escape, not on a press inside', async () => {
  const onClose = vi.fn();
  render(<Menu onClose={onClose} />);
  fireEvent.click(screen.getByText('abrir'));
  await nextTurn();
  fireEvent.mouseDown(screen.getByText('dentro'));
  expect(screen.getByRole('dialog', { name: 'menú' })).toBeInTheDocument();
  fireEvent.mouseDown(screen.getByText('fuera'));
  expect(screen.queryByRole('dialog')).toBeNull();

  fireEvent.click(screen.getByText('abrir'));
  await nextTurn();
  fireEvent.keyDown(window, { key: 'Escape' });
  expect(screen.queryByRole('dialog')).toBeNull();
  expect(onClose).toHaveBeenCalledTimes(2);
});

test('the press that opens it does not close it, and a press on the trigger of an open menu just closes it', async () => {
  render(<Menu />);
  const trigger = screen.getByText('abrir');
  fireEvent.mouseDown(trigger);
  fireEvent.click(trigger);
  expect(screen.getByRole('dialog')).toBeInTheDocument();
  await nextTurn();
  fireEvent.mouseDown(trigger);
  fireEvent.click(trigger);
  await nextTurn();
  expect(screen.queryByRole('dialog')).toBeNull();
});
