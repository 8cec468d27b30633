// A widget's own load: runs when it mounts and again whenever `deps` change (the company, above all);
// a failed read counts as `empty`. An answer that arrives after a newer load started is dropped.
import { useEffect, useState, type DependencyList } from 'react';

export function useWidgetData<T>(
  load: () => Promise<T>,
  empty: T,
  deps: DependencyList,
): { data: T; loading: boolean } {
  const [state, setState] = useState<{ data: T; loading: boolean }>({ data: empty, loading: true });
  useEffect(() => {
    let live = true;
    setState((s) => ({ ...s, loading: true }));
    load().then(
      (data) => live && setState({ data, loading: false }),
      () => live && setState({ data: empty, loading: false }),
    );
    return () => {
      live = false;
    };
    // The caller names what the load depends on.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, deps);
  return state;
}
