import { act, renderHook } from '@testing-library/react';
import { describe, expect, test } from 'vitest';
import { unwrap } from '../backend/service';
import { useFormAction } from './useFormAction';

type Call = () => Promise<unknown>;

describe("a form's backend call", () => {
  test.each<[string, Call, unknown, string | null]>([
    [
      'an answered refusal',
      () => unwrap(Promise.resolve({ data: null, error: { message: 'Invalid login credentials' } })),
      null,
      'Correo o contraseña incorrectos.',
    ],
    [
      'a thrown failure',
      () => Promise.reject(new TypeError('Failed to fetch')),
      null,
      'Sin conexión con el servidor. Revisa tu conexión a internet.',
    ],
    ['a success', () => unwrap(Promise.resolve({ data: 'org-1', error: null })), { data: 'org-1' }, null],
  ])('%s', async (_name, call, outcome, message) => {
    const { result } = renderHook(() => useFormAction());
    act(() => result.current.setError('antes'));
    let got: unknown;
    await act(async () => {
      got = await result.current.run(call);
    });
    expect(got).toEqual(outcome);
    expect(result.current.error).toEqual(message);
    expect(result.current.busy).toBe(false);
  });
});
