import { act, renderHook } from '@testing-library/react';
import { describe, expect, test, vi } from 'vitest';
import type { Backend } from '@ui/foundation/src/backend/service';
import type { ByteSender } from './services/upload';
import { useBatchUpload } from './useBatchUpload';

// Reservations answered in turn from `reserveReplies`; every other call succeeds.
function fakeClient(reserveReplies: ({ message: string } | null)[]) {
  const reserved: string[] = [];
  let n = 0;
  const client = {
    rpc: async (name: string, args: { p_name?: string }) => {
      if (name !== 'reserve_file_upload') return { data: null, error: null };
      reserved.push(args.p_name ?? '');
      const error = reserveReplies[n++] ?? null;
      return error ? { data: null, error } : { data: { file_id: `f${n}`, path: `o/f${n}` }, error: null };
    },
    storage: {
      from: () => ({
        createSignedUploadUrl: async () => ({ data: { signedUrl: 'http://b/x?token=t', token: 't' }, error: null }),
        remove: async () => ({ data: [], error: null }),
      }),
    },
    auth: { getSession: async () => ({ data: { session: null } }) },
  } as unknown as Backend;
  return { client, reserved };
}

const send: ByteSender = async () => {};
const fileOf = (name: string, size: number) => {
  const f = new File(['x'], name, { type: 'text/plain' });
  Object.defineProperty(f, 'size', { value: size });
  return f;
};

describe('batch upload', () => {
  test('leaves out empty and oversize files, uploads the rest, and says both in that order', async () => {
    const { client, reserved } = fakeClient([]);
    const toast = vi.fn();
    const { result } = renderHook(() => useBatchUpload(client, 'o', toast, send));
    let outcome;
    await act(async () => {
      outcome = await result.current.run(
        [fileOf('vacio', 0), fileOf('grande', 60 * 1024 * 1024), fileOf('a', 5), fileOf('b', 6)],
        { visibility: 'org' },
      );
    });
    expect(outcome).toEqual({ uploaded: 2, cancelled: false });
    expect(reserved).toEqual(['a', 'b']);
    expect(toast.mock.calls).toEqual([
      ['2 archivo(s) omitido(s): vacíos o de más de 50 MB.', 'danger'],
      ['2 archivo(s) subido(s)', 'success'],
    ]);
    expect(result.current.progress).toBeNull();
  });

  test('a quota refusal on the second of five ends the batch with one error; the rest are not tried', async () => {
    const { client, reserved } = fakeClient([null, { message: 'STORAGE_QUOTA: No hay espacio para «2».' }]);
    const toast = vi.fn();
    const { result } = renderHook(() => useBatchUpload(client, 'o', toast, send));
    await act(async () => {
      await result.current.run(
        ['1', '2', '3', '4', '5'].map((n) => fileOf(n, 3)),
        { visibility: 'org' },
      );
    });
    expect(reserved).toEqual(['1', '2']);
    expect(toast.mock.calls).toEqual([
      ['No hay espacio para «2».', 'danger'],
      ['1 archivo(s) subido(s)', 'success'],
    ]);
  });

  test('other refusals are shown translated and the batch goes on', async () => {
    const { client, reserved } = fakeClient([
      { message: 'new row violates row-level security policy for table "files"' },
    ]);
    const toast = vi.fn();
    const { result } = renderHook(() => useBatchUpload(client, 'o', toast, send));
    await act(async () => {
      await result.current.run([fileOf('1', 3), fileOf('2', 3)], { visibility: 'org' });
    });
    expect(reserved).toEqual(['1', '2']);
    expect(toast.mock.calls).toEqual([
      ['No tienes permiso para realizar esta acción.', 'danger'],
      ['1 archivo(s) subido(s)', 'success'],
    ]);
  });

  test('shows the progress of the file on its way, and cancel stops the batch there', async () => {
    const { client, reserved } = fakeClient([]);
    const toast = vi.fn();
    let release!: () => void;
    const slow: ByteSender = (_l, _f, o) =>
      new Promise((ok, ko) => {
        o.signal?.addEventListener('abort', () => ko(new DOMException('aborted', 'AbortError')));
        o.onProgress?.(4, 10);
        release = ok;
      });
    const { result } = renderHook(() => useBatchUpload(client, 'o', toast, slow));
    let running!: Promise<unknown>;
    act(() => {
      running = result.current.run([fileOf('a', 10), fileOf('b', 10)], { visibility: 'org' });
    });
    await vi.waitFor(() =>
      expect(result.current.progress).toEqual({ done: 0, total: 2, name: 'a', sent: 4, size: 10 }),
    );
    // A second batch does not start while one runs.
    await act(async () => {
      expect(await result.current.run([fileOf('c', 1)], { visibility: 'org' })).toBeNull();
    });
    await act(async () => {
      result.current.cancel();
      await running;
    });
    expect(release).toBeTypeOf('function');
    expect(reserved).toEqual(['a']);
    expect(toast.mock.calls).toEqual([['Subida cancelada. No se guardó el archivo en curso.', 'info']]);
    expect(result.current.progress).toBeNull();
  });
});
