// The light, dark or system appearance: the user's choice, kept and applied to the document.
import { createContext, useCallback, useContext, useEffect, useMemo, useState, type ReactNode } from 'react';

export type Appearance = 'light' | 'dark' | 'system';
export type ResolvedAppearance = 'light' | 'dark';

export const APPEARANCE_KEY = 'kavix-appearance';
const DARK_QUERY = '(prefers-color-scheme: dark)';

export interface AppearanceValue {
  appearance: Appearance;
  resolved: ResolvedAppearance;
  setAppearance: (value: Appearance) => void;
}

const AppearanceContext = createContext<AppearanceValue>({
  appearance: 'light',
  resolved: 'light',
  setAppearance: () => {},
});

function readStored(): Appearance {
  try {
    const stored = window.localStorage.getItem(APPEARANCE_KEY);
    return stored === 'dark' || stored === 'system' || stored === 'light' ? stored : 'light';
  } catch {
    return 'light';
  }
}

function systemPrefersDark(): boolean {
  return typeof window.matchMedia === 'function' && window.matchMedia(DARK_QUERY).matches;
}

export function resolveAppearance(appearance: Appearance, systemDark: boolean): ResolvedAppearance {
  if (appearance === 'system') return systemDark ? 'dark' : 'light';
  return appearance;
}

export function AppearanceProvider({ children }: { children?: ReactNode }) {
  const [appearance, setState] = useState<Appearance>(readStored);
  const [systemDark, setSystemDark] = useState(systemPrefersDark);

  useEffect(() => {
    if (typeof window.matchMedia !== 'function') return;
    const query = window.matchMedia(DARK_QUERY);
    const onChange = (event: MediaQueryListEvent) => setSystemDark(event.matches);
    setSystemDark(query.matches);
    query.addEventListener('change', onChange);
    return () => query.removeEventListener('change', onChange);
  }, []);

  const resolved = resolveAppearance(appearance, systemDark);

  useEffect(() => {
    document.documentElement.setAttribute('data-theme', resolved);
  }, [resolved]);

  const setAppearance = useCallback((value: Appearance) => {
    try {
      window.localStorage.setItem(APPEARANCE_KEY, value);
    } catch {
      // Storage refused (private mode): the choice still applies to this window.
    }
    setState(value);
  }, []);

  const value = useMemo(() => ({ appearance, resolved, setAppearance }), [appearance, resolved, setAppearance]);
  return <AppearanceContext.Provider value={value}>{children}</AppearanceContext.Provider>;
}

export function useAppearance(): AppearanceValue {
  return useContext(AppearanceContext);
}
