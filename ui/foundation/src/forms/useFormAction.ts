import { useCallback, useState } from 'react';
import { friendlyError } from '../backend/errors';

type Outcome = { data?: unknown; error?: unknown };

// The busy flag and error sentence of a form that sends one backend call. `run` clears the error,
// marks busy while the call is out, and shows a refusal, answered or thrown, as its Spanish sentence.
// It gives the call's data when it succeeded, null when it failed.
export function useFormAction() {
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  const run = useCallback(async <R extends Outcome>(call: () => PromiseLike<R>): Promise<{ data: R['data'] } | null> => {
    setError(null);
    setBusy(true);
    try {
      const { data, error: failure } = await call();
      if (failure) { setError(friendlyError(failure)); return null; }
      return { data };
    } catch (failure) {
      setError(friendlyError(failure));
      return null;
    } finally {
      setBusy(false);
    }
  }, []);

  return { error, setError, busy, run };
}
