// A small stand-in for the backend client in unit tests: every query and procedure call is recorded
// and answered by the test's function; channels record what they listen to, send and track, so a
// test can deliver changes, presence and re-subscriptions by hand.
import { act } from '@testing-library/react';
import type { Backend } from '../backend/service';

export interface FakeQuery {
  table: string;
  op: 'select' | 'insert' | 'update' | 'upsert' | 'delete' | 'rpc';
  columns?: string;
  values?: unknown;
  options?: unknown;
  // `eq` filters under the column's name, every other filter under "<column> <operator>".
  filters: Record<string, unknown>;
  mode: 'many' | 'single' | 'maybe';
}

export interface FakeAnswer {
  data?: unknown;
  error?: { message: string; code?: string } | null;
}
export type FakeResponder = (q: FakeQuery) => FakeAnswer | Promise<FakeAnswer>;

interface Binding {
  type: string;
  filter: Record<string, unknown>;
  cb: (payload: unknown) => void;
}

export interface FakeChannel {
  topic: string;
  config: unknown;
  bindings: Binding[];
  sent: { event: string; payload: unknown }[];
  status: ((status: string) => void) | null;
  removed: boolean;
  tracked: unknown[];
  state: Record<string, unknown[]>;
}

// Answers one query through the responder and records it, as the client's awaitable result.
export function answerWith(queries: FakeQuery[], respond: FakeResponder, q: FakeQuery) {
  return Promise.resolve()
    .then(() => {
      queries.push(q);
      return respond(q);
    })
    .then((a) => ({ data: a.data ?? null, error: a.error ?? null }));
}

// The query builder of `from(table)`: each call shapes the recorded query; awaiting it answers.
export function fakeQueryBuilder(table: string, run: (q: FakeQuery) => Promise<unknown>) {
  const q: FakeQuery = { table, op: 'select', filters: {}, mode: 'many' };
  const filter = (op: string) => (col: string, v: unknown) => {
    q.filters[`${col} ${op}`] = v;
    return chain;
  };
  const write = (op: FakeQuery['op']) => (values?: unknown, options?: unknown) => {
    q.op = op;
    if (values !== undefined) q.values = values;
    if (options !== undefined) q.options = options;
    return chain;
  };
  const chain: Record<string, unknown> = {
    select(columns = '*') {
      if (q.op === 'select') q.columns = columns;
      return chain;
    },
    insert: write('insert'),
    update: write('update'),
    upsert: write('upsert'),
    delete: write('delete'),
    eq(col: string, v: unknown) {
      q.filters[col] = v;
      return chain;
    },
    neq: filter('neq'),
    in: filter('in'),
    is: filter('is'),
    lt: filter('lt'),
    lte: filter('lte'),
    gt: filter('gt'),
    gte: filter('gte'),
    ilike: filter('ilike'),
    or(text: string) {
      q.filters.or = text;
      return chain;
    },
    textSearch(col: string, query: string, options?: unknown) {
      q.filters[`${col} fts`] = { query, options };
      return chain;
    },
    order() {
      return chain;
    },
    limit() {
      return chain;
    },
    range() {
      return chain;
    },
    single() {
      q.mode = 'single';
      return chain;
    },
    maybeSingle() {
      q.mode = 'maybe';
      return chain;
    },
    then(ok: (v: unknown) => unknown, ko: (e: unknown) => unknown) {
      return run(q).then(ok, ko);
    },
  };
  return chain;
}

export class FakeClient {
  queries: FakeQuery[] = [];
  channels: FakeChannel[] = [];

  constructor(public respond: FakeResponder = () => ({ data: [] })) {}

  // What the code under test wrote: every query but the reads.
  writes(): FakeQuery[] {
    return this.queries.filter((q) => q.op !== 'select');
  }

  // The live channel of a topic.
  channel(topic: string): FakeChannel {
    const ch = this.channels.find((c) => c.topic === topic && !c.removed);
    if (!ch) throw new Error(`no open channel ${topic}`);
    return ch;
  }

  // Delivers one event to the bindings of a live channel whose filter matches (`*` matches all).
  emit(topic: string, type: string, match: Record<string, unknown>, payload: unknown) {
    for (const b of this.channel(topic).bindings) {
      if (b.type === type && Object.entries(match).every(([k, v]) => b.filter[k] === v || b.filter[k] === '*'))
        b.cb(payload);
    }
  }

  // Delivers one row change of `table` to the channel's listeners of that event.
  change(topic: string, event: string, table: string, payload: unknown) {
    this.emit(topic, 'postgres_changes', { event, table }, payload);
  }

  // Reports the join as accepted, as after the first join and after every reconnect.
  subscribed(topic: string) {
    this.channel(topic).status?.('SUBSCRIBED');
  }

  // The channel's presence now lists `state`: the joins of new keys, then a sync.
  presence(topic: string, state: Record<string, unknown[]>) {
    const ch = this.channel(topic);
    ch.state = state;
    const on = (event: string) => ch.bindings.filter((b) => b.type === 'presence' && b.filter.event === event);
    act(() => {
      for (const b of on('join')) for (const key of Object.keys(state)) b.cb({ key });
      for (const b of on('sync')) b.cb({});
    });
  }

  private made: Backend | null = null;
  get client(): Backend {
    this.made ??= this.make();
    return this.made;
  }

  private make(): Backend {
    const self = this;
    const run = (q: FakeQuery) => answerWith(self.queries, (x) => self.respond(x), q);
    return {
      from: (table: string) => fakeQueryBuilder(table, run),
      rpc: (name: string, values: unknown) => run({ table: name, op: 'rpc', values, filters: {}, mode: 'many' }),
      auth: { getSession: async () => ({ data: { session: { access_token: 'token' } }, error: null }) },
      realtime: { setAuth: async () => {} },
      storage: {
        from: () => ({
          createSignedUploadUrl: async (path: string) => ({
            data: { signedUrl: `http://upload/${path}` },
            error: null,
          }),
          remove: async () => ({ data: [], error: null }),
        }),
      },
      channel(topic: string, config?: unknown) {
        const ch: FakeChannel = {
          topic,
          config,
          bindings: [],
          sent: [],
          status: null,
          removed: false,
          tracked: [],
          state: {},
        };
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
          async send(m: { event: string; payload: unknown }) {
            ch.sent.push({ event: m.event, payload: m.payload });
            return 'ok';
          },
          presenceState: () => ch.state,
          async track(meta: unknown) {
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
