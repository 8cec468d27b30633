// A small stand-in for the backend client in the chat tests: every query and procedure call is
// recorded and answered by the test's function; channels record what they listen to and send.
import type { Backend } from '@ui/foundation/src/backend/service';

export interface FakeQuery {
  table: string;
  op: 'select' | 'insert' | 'update' | 'delete' | 'rpc';
  values?: unknown;
  filters: Record<string, unknown>;
  single?: boolean;
}
export interface FakeAnswer {
  data?: unknown;
  error?: { message: string; code?: string } | null;
}

export interface FakeChannel {
  topic: string;
  config: unknown;
  bindings: { type: string; filter: Record<string, unknown>; cb: (payload: unknown) => void }[];
  sent: { event: string; payload: unknown }[];
  removed: boolean;
}

export class FakeClient {
  queries: FakeQuery[] = [];
  channels: FakeChannel[] = [];

  constructor(public respond: (q: FakeQuery) => FakeAnswer | Promise<FakeAnswer> = () => ({ data: [] })) {}

  private answer(q: FakeQuery) {
    return Promise.resolve()
      .then(() => {
        this.queries.push(q);
        return this.respond(q);
      })
      .then((a) => ({ data: a.data ?? null, error: a.error ?? null }));
  }

  // Delivers one event to the bindings of a live channel that match it.
  emit(topic: string, type: string, match: Record<string, unknown>, payload: unknown) {
    const ch = this.channels.find((c) => c.topic === topic && !c.removed);
    if (!ch) throw new Error(`no open channel ${topic}`);
    for (const b of ch.bindings) {
      if (b.type === type && Object.entries(match).every(([k, v]) => b.filter[k] === v || b.filter[k] === '*'))
        b.cb(payload);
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
      const chain: Record<string, unknown> = {
        select() {
          return chain;
        },
        insert(values: unknown) {
          q.op = 'insert';
          q.values = values;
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
        in(col: string, v: unknown) {
          q.filters[`${col} in`] = v;
          return chain;
        },
        lt(col: string, v: unknown) {
          q.filters[`${col} lt`] = v;
          return chain;
        },
        gte(col: string, v: unknown) {
          q.filters[`${col} gte`] = v;
          return chain;
        },
        order() {
          return chain;
        },
        limit() {
          return chain;
        },
        single() {
          q.single = true;
          return chain;
        },
        maybeSingle() {
          q.single = true;
          return chain;
        },
        then(ok: (v: unknown) => unknown, ko: (e: unknown) => unknown) {
          return self.answer(q).then(ok, ko);
        },
      };
      return chain;
    };
    return {
      from,
      rpc: (name: string, values: unknown) => self.answer({ table: name, op: 'rpc', values, filters: {} }),
      auth: { getSession: async () => ({ data: { session: { access_token: 'token' } }, error: null }) },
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
        const ch: FakeChannel = { topic, config, bindings: [], sent: [], removed: false };
        self.channels.push(ch);
        const api = {
          on(type: string, filter: Record<string, unknown>, cb: (p: unknown) => void) {
            ch.bindings.push({ type, filter, cb });
            return api;
          },
          subscribe() {
            return api;
          },
          async send(m: { event: string; payload: unknown }) {
            ch.sent.push({ event: m.event, payload: m.payload });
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
