// The backend client handed down the tree: `BackendProvider` and `useBackend()`.
import { createContext, useContext, type ReactNode } from 'react';
import type { Backend } from './service';

// The client the screens below hand to their services. The session provider puts the application's
// client here; a test puts a fake one.
const BackendContext = createContext<Backend | null>(null);

export function BackendProvider({ client, children }: { client: Backend; children: ReactNode }) {
  return <BackendContext.Provider value={client}>{children}</BackendContext.Provider>;
}

export function useBackend(): Backend {
  const client = useContext(BackendContext);
  if (!client) throw new Error('useBackend fuera de BackendProvider');
  return client;
}
