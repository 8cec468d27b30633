// What every support screen does with its data: load it, load it again on each change its channel
// reports while the screen is open, and keep the error of the last load. Answers of an older load
// that arrive after a newer one started are dropped.
import { useCallback, useEffect, useRef, useState } from 'react';
import { friendlyError } from '@ui/foundation/src/backend/errors';

export interface LiveData<T> {
  // Null until the first load ended; after a failed first load, `empty`.
  data: T | null;
  error: string | null;
  reload: () => Promise<void>;
}

export function useLiveData<T>(
  load: () => Promise<T>,
  subscribe: (onChange: () => void) => () => void,
  empty: T,
): LiveData<T> {
  const [data, setData] = useState<T | null>(null);
  const [error, setError] = useState<string | null>(null);
  const serial = useRef(0);
  const emptyRef = useRef(empty);

  const reload = useCallback(async () => {
    const mine = ++serial.current;
    try {
      const loaded = await load();
      if (mine !== serial.current) return;
      setData(loaded);
      setError(null);
    } catch (e) {
      if (mine !== serial.current) return;
      setError(friendlyError(e));
      setData((old) => old ?? emptyRef.current);
    }
  }, [load]);

  const reloadRef = useRef(reload);
  reloadRef.current = reload;

  // Something else to load (another request, another filter) starts from nothing.
  useEffect(() => {
    setData(null);
    void reload();
  }, [reload]);

  useEffect(() => subscribe(() => void reloadRef.current()), [subscribe]);

  return { data, error, reload };
}
