import { act, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, describe, expect, test, vi } from 'vitest';
import { LogoMark } from '../brand';
import { AVATAR_PALETTE, Avatar, Button, Field, Input, Modal, avatarColor, avatarInitials } from '.';

describe('Avatar', () => {
  test.each([
    ['Ana María Pérez Soto', 'AS'],
    ['  lucía   ', 'L'],
    ['élodie durand', 'ÉD'],
    ['   ', ''],
    ['', '?'],
    [null, '?'],
    ['😀 Smile', '😀S'],
  ])('initials of %j are %j', (name, initials) => {
    expect(avatarInitials(name)).toBe(initials);
  });

  test('the colour depends on the name only, from the palette in order', () => {
    expect(avatarColor('')).toBe(AVATAR_PALETTE[0]);
    expect(avatarColor(undefined)).toBe(AVATAR_PALETTE[0]);
    // "A" = 65, 65 % 8 = 1; "AB" = 131, 131 % 8 = 3.
    expect(avatarColor('A')).toBe(AVATAR_PALETTE[1]);
    expect(avatarColor('AB')).toBe(AVATAR_PALETTE[3]);
    // Astral characters count by their first code unit (0xD83D for 😀): (0xD83D + 32) % 8 = 5.
    expect(avatarColor('😀 ')).toBe(AVATAR_PALETTE[5]);
    // "Ana Pérez": 65+110+97+32+80+233+114+101+122 = 954, 954 % 8 = 2.
    expect(avatarColor('Ana Pérez')).toBe(AVATAR_PALETTE[2]);
  });

  test('every avatar of one name wears that colour, whatever its size or presence', () => {
    const { container } = render(
      <>
        <Avatar name="Ana Pérez" size={24} />
        <Avatar name="Ana Pérez" size={64} presence="busy" />
        <Avatar name="Ana Pérez" src="https://files.test/roto.png" />
      </>,
    );
    fireEvent.error(container.querySelector('img')!);
    const initials = screen.getAllByRole('img', { name: 'Ana Pérez' });
    expect(initials.map((e) => [e.tagName, e.textContent])).toEqual(Array(3).fill(['SPAN', 'AP']));
    expect(initials).toHaveLength(3);
    const probe = document.createElement('span');
    probe.style.backgroundColor = AVATAR_PALETTE[2];
    for (const e of initials) expect(e.style.backgroundColor).toBe(probe.style.backgroundColor);
  });

  test.each([
    ['available', 'var(--emerald)'],
    ['busy', 'var(--danger)'],
    ['dnd', 'var(--danger)'],
    ['call', 'var(--danger)'],
    ['away', 'var(--warning)'],
    ['offline', 'var(--muted)'],
  ])('presence %s shows a %s dot', (presence, colour) => {
    const { container } = render(<Avatar name="Ana" presence={presence} size={40} />);
    const dot = container.querySelector<HTMLElement>('[data-presence]')!;
    expect(dot.style.backgroundColor).toBe(colour);
    expect(dot.style.width).toBe('12px');
  });

  test('no presence shows no dot; an image replaces the initials', () => {
    const { container } = render(<Avatar name="Ana Soto" src="https://files.test/a.png" />);
    expect(container.querySelector('[data-presence]')).toBeNull();
    const img = container.querySelector('img')!;
    expect(img).toHaveAttribute('draggable', 'false');
    expect(container).not.toHaveTextContent('AS');
    fireEvent.error(img);
    expect(container.querySelector('img')).toBeNull();
    expect(container).toHaveTextContent('AS');
  });
});

function Dialog({ onClose }: { onClose: () => void }) {
  const [open, setOpen] = useState(false);
  return (
    <>
      <button onClick={() => setOpen(true)}>Abrir</button>
      <Modal
        open={open}
        title="Editar"
        onClose={() => {
          onClose();
          setOpen(false);
        }}
        footer={<Button>Guardar</Button>}
      >
        <Input aria-label="Nombre" />
      </Modal>
    </>
  );
}

describe('Modal', () => {
  afterEach(() => vi.useRealTimers());

  test('closed it renders nothing', () => {
    render(
      <Modal open={false} title="x" onClose={() => {}}>
        cuerpo
      </Modal>,
    );
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  test('only a press on the backdrop itself closes it', () => {
    const onClose = vi.fn();
    render(<Dialog onClose={onClose} />);
    fireEvent.click(screen.getByText('Abrir'));
    const dialog = screen.getByRole('dialog', { name: 'Editar' });
    expect(dialog).toHaveAttribute('aria-modal', 'true');
    // Pressed inside, released over the backdrop: a text selection that went too far.
    fireEvent.mouseDown(screen.getByLabelText('Nombre'));
    fireEvent.mouseUp(dialog.parentElement!);
    fireEvent.click(dialog.parentElement!);
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.mouseDown(dialog.parentElement!);
    expect(onClose).toHaveBeenCalledOnce();
  });

  test('focuses its first field, and gives the focus back when it closes with Escape', async () => {
    vi.useFakeTimers();
    const onClose = vi.fn();
    render(<Dialog onClose={onClose} />);
    const opener = screen.getByText('Abrir');
    opener.focus();
    fireEvent.click(opener);
    await act(async () => {
      vi.advanceTimersByTime(30);
    });
    expect(document.activeElement).toBe(screen.getByLabelText('Nombre'));
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(onClose).toHaveBeenCalledOnce();
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(document.activeElement).toBe(opener);
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(onClose).toHaveBeenCalledOnce();
  });
});

test('Escape closes only the topmost dialog', () => {
  const closeEditor = vi.fn();
  const closeConfirm = vi.fn();
  const { rerender } = render(
    <>
      <Modal open title="Editor" onClose={closeEditor} />
      <Modal open title="Descartar" onClose={closeConfirm} />
    </>,
  );
  fireEvent.keyDown(window, { key: 'Escape' });
  expect(closeConfirm).toHaveBeenCalledOnce();
  expect(closeEditor).not.toHaveBeenCalled();
  rerender(
    <>
      <Modal open title="Editor" onClose={closeEditor} />
      <Modal open={false} title="Descartar" onClose={closeConfirm} />
    </>,
  );
  fireEvent.keyDown(window, { key: 'Escape' });
  expect(closeEditor).toHaveBeenCalledOnce();
});

describe('form and buttons', () => {
  test('a loading button is disabled and shows the spinner instead of its icon', () => {
    const onClick = vi.fn();
    render(
      <Button loading icon={<svg data-testid="icon" />} onClick={onClick}>
        Guardar
      </Button>,
    );
    const button = screen.getByRole('button', { name: 'Guardar' });
    expect(button).toBeDisabled();
    expect(screen.queryByTestId('icon')).toBeNull();
    expect(button.querySelector('.animate-kavix-spin')).not.toBeNull();
    fireEvent.click(button);
    expect(onClick).not.toHaveBeenCalled();
    expect(button).toHaveAttribute('type', 'button');
  });

  test('a field labels its control and shows the error in place of the hint', () => {
    const { rerender } = render(
      <Field label="Correo" hint="Tu correo de trabajo">
        <Input />
      </Field>,
    );
    expect(screen.getByLabelText(/Correo/)).toHaveClass('w-full');
    expect(screen.getByText('Tu correo de trabajo')).toBeInTheDocument();
    rerender(
      <Field label="Correo" hint="Tu correo de trabajo" error="Correo no válido">
        <Input className="w-48" />
      </Field>,
    );
    expect(screen.queryByText('Tu correo de trabajo')).toBeNull();
    expect(screen.getByText('Correo no válido')).toHaveClass('text-danger');
    expect(screen.getByLabelText(/Correo/)).not.toHaveClass('w-full');
  });

  test('Input hands its element to a caller that asks for it', () => {
    let element: HTMLInputElement | null = null;
    render(
      <Input
        ref={(e) => {
          element = e;
        }}
        aria-label="Buscar"
      />,
    );
    expect(element).toBe(screen.getByLabelText('Buscar'));
  });
});

test('the mark drawn at 40 is 40 wide and 32.8 high', () => {
  const { container } = render(<LogoMark size={40} />);
  const img = container.querySelector('img')!;
  expect(img).toHaveAttribute('src', '/kavix-mark.svg');
  expect(img).toHaveAttribute('width', '40');
  expect(img).toHaveAttribute('height', '32.8');
  expect(img).toHaveAttribute('alt', '');
});
