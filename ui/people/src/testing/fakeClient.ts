// A small stand-in for the backend client in the people tests: each query is answered by the test's
// function, and channels record their listeners so a test can deliver changes and re-subscriptions.
import { act } from '@testing-library/react';
import type { Backend } from '@ui/foundation/src/backend/service';

export interface FakeQuery {
  table: string;
  op: 'select' | 'update' | 'delete';
  values?: unknown;
  filters: Record<string, unknown>;
}
export interface FakeAnswer {
  data?: unknown;
  error?: { message: string } | null;
}

interface Binding {
  type: string;
  filter: Record<string, unknown>;
  cb: (payload: unknown) => void;
}
export interface FakeChannel {
  topic: string;
  config: unknown;
  bindings: Binding[];
  status: ((status: string) => void) | null;
  removed: boolean;
  tracked: unknown[];
  state: Record<string, unknown[]>;
}

export class FakeClient {
  queries: FakeQuery[] = [];
  channels: FakeChannel[] = [];

  constructor(public respond: (q: FakeQuery) => FakeAnswer | Promise<FakeAnswer> = () => ({ data: [] })) {}

  // The live channel of a topic.
  channel(topic: string): FakeChannel {
    const ch = this.channels.find((c) => c.topic === topic && !c.removed);
    if (!ch) throw new Error(`no open channel ${topic}`);
    return ch;
  }

  // Reports the join as accepted, as after the first join and after every reconnect.
  subscribed(topic: string) {
    this.channel(topic).status?.('SUBSCRIBED');
  }

  // The channel's presence now lists `state`: the joins of new keys, then a sync.
  presence(topic: string, state: Record<string, unknown[]>) {
    const ch = this.channel(topic);
    ch.state = state;
    act(() => {
      for (const b of ch.bindings) {
        const f = b.filter as { event?: string };
        if (b.type === 'presence' && f.event === 'join') for (const key of Object.keys(state)) b.cb({ key });
      }
      for (const b of ch.bindings)
        if (b.type === 'presence' && (b.filter as { event?: string }).event === 'sync') b.cb({});
    });
  }

  change(topic: string, event: string, table: string, payload: unknown) {
    for (const b of this.channel(topic).bindings) {
      const f = b.filter as { event?: string; table?: string };
      if (b.type === 'postgres_changes' && f.table === table && (f.event === '*' || f.event === event)) b.cb(payload);
    }
  }

  private made: Backend | null = null;
  get client(): Backend {
    this.made ??= this.make();
    return this.made;
  }

  private make(): Backend {
    const self = this;
    const from = (table: string) => {
      const q: FakeQuery = { table, op: 'select', filters: {} };
      const chain = {
        select() {
          return chain;
        },
        update(values: unknown) {
          q.op = 'update';
          q.values = values;
          return chain;
        },
        delete() {
          q.op = 'delete';
          return chain;
        },
        eq(col: string, v: unknown) {
          q.filters[col] = v;
          return chain;
        },
        is(col: string, v: unknown) {
          q.filters[`${col} is`] = v;
          return chain;
        },
        order() {
          return chain;
        },
        limit() {
          return chain;
        },
        then(ok: (v: unknown) => unknown, ko: (e: unknown) => unknown) {
          return Promise.resolve()
            .then(() => {
              self.queries.push(q);
              return self.respond(q);
            })
            .then((a) => ({ data: a.data ?? null, error: a.error ?? null }))
            .then(ok, ko);
        },
      };
      return chain;
    };
    return {
      from,
      realtime: { setAuth: async () => {} },
      channel(topic: string, config: unknown) {
        const ch: FakeChannel = { topic, config, bindings: [], status: null, removed: false, tracked: [], state: {} };
        self.channels.push(ch);
        const api = {
          on(type: string, filter: Record<string, unknown>, cb: (p: unknown) => void) {
            ch.bindings.push({ type, filter, cb });
            return api;
          },
          subscribe(cb?: (status: string) => void) {
            ch.status = cb ?? null;
            return api;
          },
          presenceState: () => ch.state,
          track: async (meta: unknown) => {
            ch.tracked.push(meta);
            return 'ok';
          },
          _fake: ch,
        };
        return api;
      },
      async removeChannel(api: { _fake: FakeChannel }) {
        api._fake.removed = true;
        return 'ok';
      },
    } as unknown as Backend;
  }
}
