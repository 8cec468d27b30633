// One form's submission: the busy flag and the translated error around a service call.
import { useCallback, useState } from 'react';
import { friendlyError } from '../backend/errors';

// A client's raw answer ({ data, error }) would pass for a success: the type refuses it, so a form
// always calls a service, which throws the refusal (`unwrap`).
type NotAnAnswer<T> = T extends { data: unknown; error: unknown } ? never : T;

// The busy flag and error sentence of a form that sends one service call. `run` clears the error,
// marks busy while the call is out, and shows its failure (a service throws the backend's refusal) as
// its Spanish sentence. It gives the call's result when it succeeded, null when it failed.
export function useFormAction() {
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  const run = useCallback(async <T>(call: () => PromiseLike<T & NotAnAnswer<T>>): Promise<{ data: T } | null> => {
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
