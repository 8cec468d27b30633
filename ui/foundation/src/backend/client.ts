// The one backend client of the interface, created when the main script loads. Only the application's
// entry imports it; everything else receives it (`BackendProvider`, a service's first parameter).
import { createClient, type SupabaseClient } from '@supabase/supabase-js';
import { isDesktopShell } from '../platform';
import { hostStorageAdapter, lazyHostStore, localStorageAdapter, type LazyStore } from './sessionStorage';

export type { Backend } from './service';

export const BACKEND_URL: string = import.meta.env.VITE_BACKEND_URL || 'http://127.0.0.1:54321';
// The public (anonymous) key; without one the requests are refused by the backend, but the page loads.
const ANON_KEY: string = import.meta.env.VITE_BACKEND_ANON_KEY || 'kavix-anon-key-missing';

// The host store behind the session, opened lazily; absent outside the shell.
export const sessionStore: LazyStore | null = isDesktopShell() ? lazyHostStore() : null;

export const sessionStorageAdapter = sessionStore ? hostStorageAdapter(sessionStore) : localStorageAdapter();

export const backend: SupabaseClient = createClient(BACKEND_URL, ANON_KEY, {
  auth: {
    storage: sessionStorageAdapter,
    storageKey: 'kavix-auth',
    persistSession: true,
    autoRefreshToken: true,
    detectSessionInUrl: false,
    flowType: 'pkce',
  },
  realtime: { params: { eventsPerSecond: 20 } },
});
