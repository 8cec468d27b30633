import { act, fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, test, vi } from 'vitest';
import { FormModal } from '.';

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

function mount(props: Partial<Parameters<typeof FormModal<string>>[0]> = {}) {
  const onClose = vi.fn();
  const onDone = vi.fn();
  const onSubmit = props.onSubmit ?? vi.fn(async () => 'hecho');
  render(
    <FormModal<string>
      open
      title="Nuevo equipo"
      submitLabel="Crear"
      onClose={onClose}
      onDone={onDone}
      {...props}
      onSubmit={onSubmit}
    >
      <input aria-label="Nombre" />
    </FormModal>,
  );
  return { onClose, onDone, onSubmit };
}

describe('FormModal', () => {
  test('sends once, shows the busy button, and hands the result over', async () => {
    const answer = deferred<string>();
    const { onDone, onSubmit } = mount({ onSubmit: vi.fn(() => answer.promise) });
    fireEvent.click(screen.getByRole('button', { name: 'Crear' }));
    fireEvent.click(screen.getByRole('button', { name: 'Crear' }));
    expect(onSubmit).toHaveBeenCalledTimes(1);
    expect(screen.getByRole('button', { name: 'Crear' })).toHaveProperty('disabled', true);
    expect(screen.getByRole('button', { name: 'Cancelar' })).toHaveProperty('disabled', true);
    await act(async () => answer.resolve('u-1'));
    expect(onDone).toHaveBeenCalledWith('u-1');
    expect(screen.queryByRole('alert')).toBeNull();
  });

  test('a refusal is shown translated and nothing is handed over', async () => {
    const { onDone } = mount({
      onSubmit: () => Promise.reject({ code: '42501', message: 'permission denied for table org_units' }),
    });
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Crear' })));
    expect(screen.getByRole('alert').textContent).not.toContain('permission denied');
    expect(screen.getByRole('alert').textContent).not.toBe('');
    expect(onDone).not.toHaveBeenCalled();
  });

  test('a validation sentence stops the call; cancel closes and clears it', async () => {
    const { onSubmit, onClose } = mount({ validate: () => 'Escribe un nombre.' });
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Crear' })));
    expect(onSubmit).not.toHaveBeenCalled();
    expect(screen.getByRole('alert').textContent).toBe('Escribe un nombre.');
    fireEvent.click(screen.getByRole('button', { name: 'Cancelar' }));
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  test('canSubmit false keeps the submit button off', () => {
    mount({ canSubmit: false });
    expect(screen.getByRole('button', { name: 'Crear' })).toHaveProperty('disabled', true);
  });
});
