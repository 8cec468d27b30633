// A stand-in for the shell's bridge that keeps store files in memory and records every command.
import { afterEach, beforeEach } from 'vitest';
import type { HostEvent, KavixHost } from '../host/bridge';

export interface FakeHost extends KavixHost {
  calls: Array<{ cmd: string; args?: Record<string, unknown> }>;
  files: Map<string, Record<string, unknown>>;
  disk: Map<string, Record<string, unknown>>;
  answers: Map<string, (args?: Record<string, unknown>) => unknown>;
  // Delivers an event as `dispatch` does and settles once its listener's work has settled.
  deliver(handler: number, event: HostEvent): Promise<void>;
}

export function fakeHost(): FakeHost {
  const handlers = new Map<number, (event: HostEvent) => unknown>();
  const rids = new Map<number, string>();
  let next = 1;
  const host: FakeHost = {
    calls: [],
    files: new Map(),
    disk: new Map(),
    answers: new Map(),
    async invoke<T>(cmd: string, args?: Record<string, unknown>): Promise<T> {
      host.calls.push({ cmd, args });
      const custom = host.answers.get(cmd);
      if (custom) return custom(args) as T;
      const file = () => {
        const path = rids.get(args?.rid as number);
        if (!path) throw 'resource id not found';
        return { path, data: host.files.get(path)! };
      };
      switch (cmd) {
        case 'plugin:store|load': {
          const path = args!.path as string;
          if (!host.files.has(path)) host.files.set(path, { ...(host.disk.get(path) ?? {}) });
          const rid = next++;
          rids.set(rid, path);
          return rid as T;
        }
        case 'plugin:store|get': {
          const { data } = file();
          const key = args!.key as string;
          return (key in data ? [data[key], true] : [null, false]) as T;
        }
        case 'plugin:store|set':
          file().data[args!.key as string] = args!.value;
          return null as T;
        case 'plugin:store|delete': {
          const { data } = file();
          const had = (args!.key as string) in data;
          delete data[args!.key as string];
          return had as T;
        }
        case 'plugin:store|save': {
          const { path, data } = file();
          host.disk.set(path, structuredClone(data));
          return null as T;
        }
        default:
          throw `Command ${cmd} not allowed by ACL`;
      }
    },
    callback(fn) {
      const id = next++;
      handlers.set(id, fn);
      return id;
    },
    dropCallback(handler) {
      handlers.delete(handler);
    },
    dispatch(handler, event) {
      handlers.get(handler)?.(event);
    },
    async deliver(handler, event) {
      await handlers.get(handler)?.(event);
    },
  };
  return host;
}

// Puts a fresh fake bridge into the page before each test of the calling suite and takes it away
// after; the returned function gives the current test's one.
export function installFakeHost(): () => FakeHost {
  let host: FakeHost | null = null;
  beforeEach(() => {
    host = fakeHost();
    window.__KAVIX_HOST__ = host;
  });
  afterEach(() => {
    delete window.__KAVIX_HOST__;
    host = null;
  });
  return () => {
    if (!host) throw new Error('installFakeHost: no test is running');
    return host;
  };
}
