// Authentication storage of the backend client: inside the shell, entries of the host store file
// `kavix-session.json` (each write saved to disk at once, besides the store's own 200 ms save);
// elsewhere, local storage.
import type { HostStore } from '../host/store';

export const SESSION_FILE = 'kavix-session.json';

export interface AsyncKeyValue {
  getItem(key: string): Promise<string | null>;
  setItem(key: string, value: string): Promise<void>;
  removeItem(key: string): Promise<void>;
}

export type LazyStore = () => Promise<HostStore>;

// Opens the session file on first use and shares that one handle afterwards. A failed open is not
// kept, so the next call tries again.
export function lazyHostStore(): LazyStore {
  let opening: Promise<HostStore> | null = null;
  return () => {
    if (!opening) {
      opening = import('../host/store')
        .then(({ load }) => load(SESSION_FILE, { autoSave: 200, defaults: {} }))
        .catch((error: unknown) => {
          opening = null;
          throw error;
        });
    }
    return opening;
  };
}

export function hostStorageAdapter(store: LazyStore): AsyncKeyValue {
  return {
    async getItem(key) {
      const value = await (await store()).get<unknown>(key);
      if (value === undefined || value === null) return null;
      return typeof value === 'string' ? value : JSON.stringify(value);
    },
    async setItem(key, value) {
      const s = await store();
      await s.set(key, value);
      await s.save();
    },
    async removeItem(key) {
      const s = await store();
      await s.delete(key);
      await s.save();
    },
  };
}

export function localStorageAdapter(storage: Storage = window.localStorage): AsyncKeyValue {
  return {
    getItem: async (key) => storage.getItem(key),
    setItem: async (key, value) => storage.setItem(key, value),
    removeItem: async (key) => storage.removeItem(key),
  };
}
