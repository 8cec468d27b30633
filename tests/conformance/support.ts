// The official client, configured as the user interface configures it, against the local backend.
import { createClient, type SupabaseClient } from '@supabase/supabase-js';
import { readFileSync } from 'node:fs';
import WebSocket from 'ws';

export interface BackendKeys {
  url: string;
  anon_key: string;
  service_key: string;
}

export function backendKeys(): BackendKeys {
  const file = process.env.KAVIX_KEYS_FILE ?? new URL('../../.local/keys.json', import.meta.url).pathname;
  const keys = JSON.parse(readFileSync(file, 'utf8')) as BackendKeys;
  return { ...keys, url: process.env.KAVIX_BACKEND_URL ?? keys.url };
}

// A client with its own in-memory session storage, so several users can be signed in side by side.
export function newClient(key: 'anon' | 'service' = 'anon', options: { accessToken?: string } = {}): SupabaseClient {
  const k = backendKeys();
  const memory = new Map<string, string>();
  return createClient(k.url, key === 'anon' ? k.anon_key : k.service_key, {
    auth: {
      flowType: 'pkce',
      detectSessionInUrl: false,
      persistSession: key === 'anon',
      autoRefreshToken: false,
      storageKey: 'kavix-auth',
      storage: {
        getItem: (name) => memory.get(name) ?? null,
        setItem: (name, value) => void memory.set(name, value),
        removeItem: (name) => void memory.delete(name),
      },
    },
    realtime: { transport: WebSocket as never, params: { eventsPerSecond: 20 } },
    global: options.accessToken ? { headers: { Authorization: `Bearer ${options.accessToken}` } } : {},
  });
}
