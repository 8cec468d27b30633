import { afterEach, describe, expect, test, vi } from 'vitest';
import { act, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { deferred } from '@ui/foundation/src/testing/fakeBackend';
import { UpdateNotice } from './UpdateNotice';
import { UPDATE_CHECK_INTERVAL_MS, type UpdateHost } from './updates';

// A host whose checks answer in turn from `answers`; what it was asked is recorded.
function fakeUpdates(answers: Array<() => Promise<unknown>>, inShell = true) {
  const log: string[] = [];
  let close: (() => Promise<void>) | null = null;
  const update = (version: string, install: () => Promise<void> = async () => void log.push(`install ${version}`)) => ({
    version,
    download: async () => void log.push(`download ${version}`),
    install,
  });
  const host: UpdateHost = {
    inShell: () => inShell,
    check: async () => {
      log.push('check');
      const next = answers.shift();
      return ((await next?.()) ?? null) as ReturnType<typeof update> | null;
    },
    relaunch: async () => void log.push('relaunch'),
    onCloseRequested: async (fn) => {
      close = fn;
      log.push('listen close');
      return async () => {
        close = null;
        log.push('unlisten close');
      };
    },
  };
  return { host, log, update, requestClose: () => close?.() };
}

afterEach(() => vi.useRealTimers());

describe('the update notice', () => {
  test('outside the shell nothing is checked and nothing shows', async () => {
    const f = fakeUpdates([], false);
    render(<UpdateNotice host={f.host} />);
    await act(async () => {});
    expect(f.log).toEqual([]);
    expect(screen.queryByRole('status')).toBeNull();
  });

  test('a found update is downloaded, offered, and installed when the window closes, also after "Más tarde"', async () => {
    const f = fakeUpdates([]);
    f.host.check = async () => {
      f.log.push('check');
      return f.update('1.5.0');
    };
    render(<UpdateNotice host={f.host} />);
    const notice = await screen.findByRole('status');
    expect(notice).toHaveTextContent('Nueva versión 1.5.0 lista');
    expect(notice).toHaveTextContent('Reinicia para usarla. Si no, se instalará al cerrar KAVIX.');
    await userEvent.click(screen.getByRole('button', { name: 'Más tarde' }));
    expect(screen.queryByRole('status')).toBeNull();
    await waitFor(() => expect(f.log).toContain('listen close'));
    await f.requestClose();
    expect(f.log).toEqual(['check', 'download 1.5.0', 'listen close', 'install 1.5.0']);
  });

  test('the notice waits until closing the window would install the update', async () => {
    const f = fakeUpdates([]);
    f.host.check = async () => f.update('1.5.0');
    const listening = deferred<() => Promise<void>>();
    f.host.onCloseRequested = () => listening.promise;
    render(<UpdateNotice host={f.host} />);
    await act(async () => {});
    expect(screen.queryByRole('status')).toBeNull();
    await act(async () => listening.resolve(async () => {}));
    expect(await screen.findByRole('status')).toHaveTextContent('se instalará al cerrar KAVIX');
  });

  test('"Reiniciar ahora" installs then restarts; a failed install makes the button usable again', async () => {
    const gate = deferred<void>();
    const f = fakeUpdates([]);
    let attempts = 0;
    f.host.check = async () =>
      f.update('2.0.0', async () => {
        attempts++;
        if (attempts === 1) {
          await gate.promise;
          throw new Error('refused');
        }
        f.log.push('installed');
      });
    render(<UpdateNotice host={f.host} />);
    await userEvent.click(await screen.findByRole('button', { name: 'Reiniciar ahora' }));
    expect(screen.getByRole('button', { name: 'Instalando…' })).toBeDisabled();
    await act(async () => gate.resolve());
    await userEvent.click(await screen.findByRole('button', { name: 'Reiniciar ahora' }));
    await waitFor(() => expect(f.log).toEqual(expect.arrayContaining(['installed', 'relaunch'])));
    expect(f.log.indexOf('installed')).toBeLessThan(f.log.indexOf('relaunch'));
  });

  test('a failed check or download is only a console warning, and the next check comes four hours later; none once an update waits', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const f = fakeUpdates([
      async () => Promise.reject(new Error('the update manifest could not be fetched: Could not connect')),
      async () => ({
        version: '3.0.0',
        download: () => Promise.reject("the update package's signature is not valid: x"),
        install: async () => {},
      }),
      async () => f.update('3.0.1'),
    ]);
    render(<UpdateNotice host={f.host} />);
    await waitFor(() =>
      expect(warn).toHaveBeenCalledWith(
        'Actualización: no se pudo comprobar the update manifest could not be fetched: Could not connect',
      ),
    );
    await act(async () => vi.advanceTimersByTime(UPDATE_CHECK_INTERVAL_MS - 1000));
    expect(f.log).toEqual(['check']);
    await act(async () => vi.advanceTimersByTime(1000));
    await waitFor(() =>
      expect(warn).toHaveBeenLastCalledWith(
        "Actualización: no se pudo comprobar la firma del paquete no es válida y no se instalará (the update package's signature is not valid: x)",
      ),
    );
    expect(screen.queryByRole('status')).toBeNull();
    await act(async () => vi.advanceTimersByTime(UPDATE_CHECK_INTERVAL_MS));
    expect(await screen.findByRole('status')).toHaveTextContent('Nueva versión 3.0.1 lista');
    await act(async () => vi.advanceTimersByTime(UPDATE_CHECK_INTERVAL_MS * 2));
    expect(f.log.filter((l) => l === 'check')).toHaveLength(3);
    warn.mockRestore();
  });
});
