import { useCallback, useState } from 'react';
import { friendlyError } from '../backend/errors';

// The busy flag and error sentence of a form that sends one service call. `run` clears the error,
// marks busy while the call is out, and shows its failure (a service throws the backend's refusal) as
// its Spanish sentence. It gives the call's result when it succeeded, null when it failed.
export function useFormAction() {
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  const run = useCallback(async <T>(call: () => PromiseLike<T>): Promise<{ data: T } | null> => {
    setError(null);
    setBusy(true);
    try {
      return { data: await call() };
    } catch (failure) {
      setError(friendlyError(failure));
      return null;
    } finally {
      setBusy(false);
    }
  }, []);

  return { error, setError, busy, run };
}
