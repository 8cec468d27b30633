// Key-value store files of the shell (JSON objects of string keys).
import { invoke } from './invoke';

export interface StoreOptions {
  autoSave?: number | false;
  defaults?: Record<string, unknown>;
}

export class HostStore {
  constructor(readonly rid: number) {}

  async get<T = unknown>(key: string): Promise<T | undefined> {
    const [value, exists] = await invoke<[T | null, boolean]>('plugin:store|get', { rid: this.rid, key });
    return exists ? (value as T) : undefined;
  }

  set(key: string, value: unknown): Promise<void> {
    return invoke<null>('plugin:store|set', { rid: this.rid, key, value }).then(() => undefined);
  }

  delete(key: string): Promise<boolean> {
    return invoke<boolean>('plugin:store|delete', { rid: this.rid, key });
  }

  save(): Promise<void> {
    return invoke<null>('plugin:store|save', { rid: this.rid }).then(() => undefined);
  }
}

export async function load(path: string, options?: StoreOptions): Promise<HostStore> {
  const rid = await invoke<number>('plugin:store|load', { path, options });
  return new HostStore(rid);
}
