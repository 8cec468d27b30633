// The support screens' live load: the newest load wins, a failure keeps what was shown with its
// sentence, and the channel is opened once per screen and closed with it.
import { act, renderHook, waitFor } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { deferred } from '@ui/foundation/src/testing/fakeBackend';
import { useLiveData } from './useLiveData';

describe('useLiveData', () => {
  it('drops an older answer that arrives after a newer one, and keeps the data when a reload fails', async () => {
    const answers = [deferred<string>(), deferred<string>(), deferred<string>()];
    let call = 0;
    const load = vi.fn(() => answers[call++]!.promise);
    let onChange: () => void = () => {};
    const unsubscribe = vi.fn();
    const subscribe = vi.fn((cb: () => void) => {
      onChange = cb;
      return unsubscribe;
    });
    const { result, unmount } = renderHook(() => useLiveData(load, subscribe, 'vacío'));
    expect(result.current.data).toBeNull();

    act(() => onChange());
    await act(async () => answers[1]!.resolve('nuevo'));
    await act(async () => answers[0]!.resolve('viejo'));
    expect(result.current.data).toBe('nuevo');

    // A change starts a load that is still out when a newer one fails: the failure shows, the data
    // stays, and the older answer arriving late changes nothing.
    act(() => onChange());
    load.mockImplementationOnce(() => Promise.reject(new Error('Failed to fetch')));
    await act(() => result.current.reload());
    await waitFor(() => expect(result.current.error).toMatch(/conexión/));
    await act(async () => answers[2]!.resolve('tarde'));
    expect(result.current).toMatchObject({ data: 'nuevo', error: expect.stringMatching(/conexión/) });

    expect(subscribe).toHaveBeenCalledTimes(1);
    unmount();
    expect(unsubscribe).toHaveBeenCalledTimes(1);
  });
});
