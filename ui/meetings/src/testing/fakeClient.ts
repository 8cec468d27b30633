// A small stand-in for the backend client in the meetings' tests: reads, procedure calls and
// function calls are recorded and answered by the test's function; channels record their bindings.
import type { Backend } from '@ui/foundation/src/backend/service';

export interface MeetQuery {
  table: string; // the table, procedure or function name
  op: 'select' | 'rpc' | 'invoke';
  columns?: string;
  values?: unknown;
  filters: Record<string, unknown>;
}
export type MeetAnswer = { data?: unknown; error?: unknown };

export interface FakeChannel {
  topic: string;
  options: unknown;
  bindings: { filter: Record<string, string>; cb: (p: unknown) => void }[];
  removed: boolean;
}

export class MeetingsFakeClient {
  queries: MeetQuery[] = [];
  channels: FakeChannel[] = [];
  constructor(public respond: (q: MeetQuery) => MeetAnswer = () => ({ data: [] })) {}

  calls(op: MeetQuery['op']): MeetQuery[] {
    return this.queries.filter((q) => q.op === op);
  }

  // Delivers one change to every live binding of every channel.
  change() {
    for (const ch of this.channels) if (!ch.removed) for (const b of ch.bindings) b.cb({ eventType: 'UPDATE' });
  }

  get client(): Backend {
    const self = this;
    const answer = (q: MeetQuery) =>
      Promise.resolve().then(() => {
        self.queries.push(q);
        const a = self.respond(q);
        return { data: a.data ?? null, error: a.error ?? null };
      });
    const from = (table: string) => {
      const q: MeetQuery = { table, op: 'select', filters: {} };
      const chain: Record<string, unknown> = {
        select(columns = '*') {
          q.columns = columns;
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
        order(col: string, o?: { ascending?: boolean }) {
          q.filters.order = `${col}.${o?.ascending === false ? 'desc' : 'asc'}`;
          return chain;
        },
        limit(n: number) {
          q.filters.limit = n;
          return chain;
        },
        single: () => chain,
        maybeSingle: () => chain,
        then(ok: (v: unknown) => unknown, ko: (e: unknown) => unknown) {
          return answer(q).then(ok, ko);
        },
      };
      return chain;
    };
    return {
      from,
      rpc: (name: string, values: unknown) => answer({ table: name, op: 'rpc', values, filters: {} }),
      functions: {
        invoke: (name: string, o: { body: unknown }) =>
          answer({ table: name, op: 'invoke', values: o.body, filters: {} }),
      },
      channel(topic: string, options?: unknown) {
        const ch: FakeChannel = { topic, options, bindings: [], removed: false };
        self.channels.push(ch);
        const api = {
          on(_type: string, filter: Record<string, string>, cb: (p: unknown) => void) {
            ch.bindings.push({ filter, cb });
            return api;
          },
          subscribe: () => api,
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
